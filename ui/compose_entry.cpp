// Placeholder entry points until the composition dialogs land.
#include "ui/compose_entry.h"

namespace norvane {

void OpenMailDialog(QWidget*, MailMode, const ArticleText*) {}
void OpenPostDialog(QWidget*, PostMode, NewsSession&) {}
void CancelArticle(QWidget*, NewsSession&) {}

}  // namespace norvane
