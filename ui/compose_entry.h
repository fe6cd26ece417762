// Entry points of the composition dialogs and the cancel command, called by the News and
// Mail windows once the article they act on has been fetched.
#pragma once

class QWidget;

namespace norvane {

class ArticleText;
class NewsSession;

enum class MailMode { kMail = 0, kReply = 1, kForward = 2 };
enum class PostMode { kNewArticle = 0, kFollowUp = 1 };

// source may be null for a new mail.
void OpenMailDialog(QWidget* parent, MailMode mode, const ArticleText* source);
void OpenPostDialog(QWidget* parent, PostMode mode, NewsSession& session);
void CancelArticle(QWidget* parent, NewsSession& session);

}  // namespace norvane
