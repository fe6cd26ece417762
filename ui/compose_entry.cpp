// The composition dialogs as the News and Mail windows open them, and the cancel command.
#include "ui/compose_entry.h"

#include "mail/smtp.h"
#include "message/article_text.h"
#include "news/news_session.h"
#include "news/posting.h"
#include "ui/busy_dialog.h"
#include "ui/compose_fill.h"
#include "ui/mail_dialog.h"
#include "ui/news_settings.h"
#include "ui/platform/commands.h"
#include "ui/platform/user_dialogs.h"
#include "ui/post_dialog.h"

namespace norvane {

namespace {

constexpr const char* kCancelCaption = "Cancel Article";
// The retry question has always been captioned with a lower-case "article".
constexpr const char* kCancelRetryCaption = "Cancel article";
constexpr const char* kCancelRefused = "Not allowed to cancel other peoples articles";
constexpr const char* kCancelQuestion = "Do you wish to cancel the article";
constexpr const char* kCancelRetry = "Error cancelling article - try again?";
constexpr const char* kCancellingStatus = "Cancelling article";
// What went is told in the window's status line, not in a box the user must dismiss.
const std::string kMailSentStatus = "Mail sent to ";
const std::string kPostedStatus = "Posted to ";

// The composition dialogs belong to the frame.
QWidget* DialogOwner(QWidget* parent) { return MainWindow() ? MainWindow() : parent; }

}  // namespace

std::string OpenMailDialog(QWidget* parent, MailMode mode, const ArticleText* source) {
    MailDialog dialog(DialogOwner(parent), "Mail_dlg", mode, source);
    if (dialog.Execute() != kAnswerOk) return "";
    return kMailSentStatus + GetSendFields().to;
}

std::string OpenPostDialog(QWidget* parent, PostMode mode, NewsSession& session) {
    PostDialog dialog(DialogOwner(parent), "Post_dlg", mode, session);
    if (dialog.Execute() != kAnswerOk) return "";
    return kPostedStatus + GetPostHeaders().newsgroups;
}

void CancelArticle(QWidget* parent, NewsSession& session) {
    const ArticleText& article = session.articleText;
    PostHeaders& headers = GetPostHeaders();
    headers = CancelHeaders(article);
    if (!MayCancelArticle(article)) {
        ShowMessage(parent, kCancelRefused, kCancelCaption, MessageIcon::kExclamation);
        return;
    }
    while (ShowMessage(parent, kCancelQuestion, kCancelCaption, MessageIcon::kQuestion,
                       MessageButtons::kOkCancel) == kAnswerOk) {
        const int result = RunBusy(kCancellingStatus, [&session, &headers] {
            return PostArticle(session, PostSenderFromSettings(), headers, "") ? 1 : 2;
        });
        if (result == 1) return;
        if (ShowMessage(parent, kCancelRetry, kCancelRetryCaption, MessageIcon::kExclamation,
                        MessageButtons::kYesNoCancel) != kAnswerYes) {
            return;
        }
    }
}

}  // namespace norvane
