// The Post dialog; see post_dialog.h.
#include "ui/post_dialog.h"

#include <QPushButton>

#include "news/news_session.h"
#include "news/posting.h"
#include "ui/busy_dialog.h"
#include "ui/compose_fill.h"
#include "ui/compose_layouts.h"
#include "ui/news_settings.h"
#include "ui/platform/user_dialogs.h"

namespace norvane {

namespace {
// Filling happens once, in the constructor: the mode, the session's article text and the current
// group become the starting fields and body. Posting runs the other way: the body goes to a file,
// the fields go into the headers record, and PostArticle gets both while a busy dialog is up. The
// overrides at the end give ComposeDialog its wording and the id of the cancel button.
constexpr const char* kPostCaption = "Post Article";
constexpr const char* kPostQuestion = "Do you wish to cancel this posting";
constexpr const char* kPostFailure = "Posting failed";
constexpr const char* kPostingArticle = "Posting article";
}  // namespace

PostDialog::PostDialog(QWidget* parent, const std::string& resourceName, PostMode mode,
                       NewsSession& session)
    : ComposeDialog(parent, FindComposeLayout(resourceName)), mode(mode), session_(session) {
    if (!Body()) return;
    // With no group selected the name is empty, and FillPostFields still runs.
    const std::string group = session.currentGroup ? session.currentGroup->name : "";
    const PostFields fields = FillPostFields(mode, session.articleText, group);
    SetFieldText(kPostNewsgroupsId, fields.newsgroups);
    SetFieldText(kPostSubjectId, fields.subject);
    SetFieldText(kPostKeywordsId, fields.keywords);
    SetFieldText(kPostSummaryId, fields.summary);
    SetFieldText(kPostDistributionId, fields.distribution);
    SetBodyText(fields.body);
    Button(kPostPostId)->setToolTip(QStringLiteral("Post the article to the newsgroups"));
    Button(kPostCancelId)->setToolTip(QStringLiteral("Close without posting (asks first)"));
}

void PostDialog::Post() {
    // The body file comes first, so a failed write leaves the headers untouched and the dialog
    // open with the text in it.
    if (!WriteBodyFile()) {
        ShowMessage(this, kPostFailure, kPostCaption, MessageIcon::kExclamation);
        return;
    }
    // This is a reference to a record that outlives the call, so each value set below replaces
    // what an earlier posting left there.
    PostHeaders& headers = GetPostHeaders();
    headers.newsgroups = FieldText(kPostNewsgroupsId);
    headers.subject = FieldText(kPostSubjectId);
    headers.keywords = FieldText(kPostKeywordsId);
    headers.summary = FieldText(kPostSummaryId);
    headers.distribution = FieldText(kPostDistributionId);
    headers.replyTo.clear();
    headers.control.clear();
    // The references are worked out now, not at opening, so the session must still hold the
    // article being answered.
    headers.references =
        mode == PostMode::kFollowUp ? FollowUpReferences(session_.articleText) : std::string();
    const std::string bodyFile = BodyFilePath();
    NewsSession& session = session_;
    const int result = RunBusy(kPostingArticle, [&session, &headers, &bodyFile] {
        // 1 means posted and 2 means failed; FinishSending receives this number.
        return PostArticle(session, PostSenderFromSettings(), headers, bodyFile) ? 1 : 2;
    });
    FinishSending(result, kPostFailure, kPostCaption);
}

std::string PostDialog::CancelQuestion() const { return kPostQuestion; }
std::string PostDialog::Caption() const { return kPostCaption; }
int PostDialog::CancelButtonId() const { return kPostCancelId; }

void PostDialog::ButtonPressed(int id) {
    if (id == kPostPostId) Post();
}

}  // namespace norvane
