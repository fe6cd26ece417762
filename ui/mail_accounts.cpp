// The mail calls' arguments from the settings; see mail_accounts.h.
#include "ui/mail_accounts.h"

#include "core/credentials.h"
#include "core/server_choice.h"
#include "core/settings.h"

namespace norvane {

Pop3Account ConfiguredPop3Account() {
    // The host text as configured: the status line names it, and the certificate is checked
    // against its name, not against the address it resolves to.
    Credentials login = ServerCredentials(ServerKind::kPop3);
    return {.host = GetSettings().popHost,
            .user = std::move(login.user),
            .password = std::move(login.password),
            .security = ChooseServer(ServerKind::kPop3).security};
}

SmtpRelay ConfiguredSmtpRelay() {
    return {.host = GetSettings().smtpHost,
            .security = ChooseServer(ServerKind::kSmtp).security,
            .credentials = ServerCredentials(ServerKind::kSmtp)};
}

MailSender ConfiguredMailSender() {
    const Settings& settings = GetSettings();
    return {.user = settings.user,
            .site = settings.site,
            .fullName = settings.fullName,
            .signatureFile = settings.sigName,
            .mailDir = settings.mailDir};
}

}  // namespace norvane
