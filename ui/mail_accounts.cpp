// The mail calls' arguments from the settings; see mail_accounts.h.
#include "ui/mail_accounts.h"

#include "core/credentials.h"
#include "core/server_choice.h"
#include "core/settings.h"

namespace norvane {

Pop3Account ConfiguredPop3Account() {
    const Settings& settings = GetSettings();
    return {.host = settings.popHost,
            .user = settings.popUser,
            .password = UnscramblePassword(settings.popPassword)};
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
