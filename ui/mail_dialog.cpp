// The Mail dialog; see mail_dialog.h.
#include "ui/mail_dialog.h"

#include <unistd.h>

#include <QPushButton>

#include "mail/smtp.h"
#include "message/article_text.h"
#include "ui/busy_dialog.h"
#include "ui/compose_fill.h"
#include "ui/compose_layouts.h"
#include "ui/connect_failure_box.h"
#include "ui/mail_accounts.h"
#include "ui/platform/user_dialogs.h"

namespace norvane {

namespace {
constexpr const char* kMailCaption = "Mail Article";
// The send failures have always been captioned in lower case.
constexpr const char* kMailFailureCaption = "mail Article";
constexpr const char* kMailQuestion = "Do you wish to cancel this electronic mail";
constexpr const char* kMailBodyFailure = "Unable to save mail to temporary file";
constexpr const char* kMailSendFailure = "Mail failed to be transmitted";
constexpr const char* kMailingStatus = "Mailing article";
}  // namespace

MailDialog::MailDialog(QWidget* parent, const std::string& resourceName, MailMode mode,
                       const ArticleText* source)
    : ComposeDialog(parent, FindComposeLayout(resourceName)), mode(mode), source(source) {
    if (!Body()) return;
    const ArticleText empty;
    const MailFields fields = FillMailFields(mode, source ? *source : empty);
    SetFieldText(kMailToId, fields.to);
    SetFieldText(kMailSubjectId, fields.subject);
    SetFieldText(kMailCcId, fields.cc);
    SetBodyText(fields.body);
    Button(kMailSendId)->setToolTip(QStringLiteral("Send the mail through the SMTP server"));
    Button(kMailCancelId)->setToolTip(QStringLiteral("Close without sending (asks first)"));
}

void MailDialog::Send() {
    if (!WriteBodyFile()) {
        ShowMessage(this, kMailBodyFailure, kMailFailureCaption, MessageIcon::kExclamation);
        return;
    }
    SendFields& send = GetSendFields();
    send.to = FieldText(kMailToId);
    send.subject = FieldText(kMailSubjectId);
    send.cc = FieldText(kMailCcId);
    // Forwards go without the signature file.
    const bool withSignature = mode != MailMode::kForward;
    const std::string bodyFile = BodyFilePath();
    const SmtpRelay relay = ConfiguredSmtpRelay();
    const MailSender sender = ConfiguredMailSender();
    std::string why;
    const int result = RunBusy(kMailingStatus, [&] {
        return SendMail(relay, GetSmtpServer(), sender, send, bodyFile, withSignature, &why) ? 1
                                                                                             : 2;
    });
    // Sent mail is not left lying in the mail directory; a failed one stays for a retry,
    // and so does the dialog with the composed text.
    if (result == 1) ::unlink(bodyFile.c_str());
    const ConnectFailure failure = GetSmtpServer().connectFailure;
    if (result != 1 && failure.error == ConnectError::Cancelled) return;
    if (result != 1 && IsConnectFailure(failure)) {
        // The server could not be reached: the text stays in the dialog, and the user may
        // try again at once or name another server first.
        if (AskRetryAfterConnectFailure(this, kMailSendFailure, failure, kMailFailureCaption))
            Send();
        return;
    }
    FinishSending(result, why.empty() ? kMailSendFailure : kMailSendFailure + ("\n" + why),
                  kMailFailureCaption);
}

std::string MailDialog::CancelQuestion() const { return kMailQuestion; }
std::string MailDialog::Caption() const { return kMailCaption; }
int MailDialog::CancelButtonId() const { return kMailCancelId; }

void MailDialog::ButtonPressed(int id) {
    if (id == kMailSendId) Send();
}

}  // namespace norvane
