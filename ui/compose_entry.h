// Entry points of the composition dialogs and the cancel command, called by the News and
// Mail windows once the article they act on has been fetched.
#pragma once

#include <string>

class QWidget;

namespace norvane {

class ArticleText;
class NewsSession;

enum class MailMode { kMail = 0, kReply = 1, kForward = 2 };
enum class PostMode { kNewArticle = 0, kFollowUp = 1 };

// Each returns what the caller's status line should say after a send ("Mail sent to ...",
// "Posted to ..."), or "" when the dialog was cancelled. source may be null for a new mail.
std::string OpenMailDialog(QWidget* parent, MailMode mode, const ArticleText* source);
std::string OpenPostDialog(QWidget* parent, PostMode mode, NewsSession& session);
void CancelArticle(QWidget* parent, NewsSession& session);

}  // namespace norvane
