// The settings as the news library takes them, read at the moment of each connect or post,
// so that a change made in Setup counts from the next one on.
#include "ui/news_settings.h"

#include <string>

#include "core/credentials.h"
#include "core/server_choice.h"
#include "core/settings.h"

namespace norvane {

namespace {

NewsSecurity ToNewsSecurity(Security security) {
    switch (security) {
        case Security::kNone:
            return NewsSecurity::None;
        case Security::kStartTls:
            return NewsSecurity::StartTls;
        case Security::kTls:
            break;
    }
    return NewsSecurity::Tls;
}

}  // namespace

NewsAccount NewsAccountFromSettings() {
    const Settings& settings = GetSettings();
    const ServerChoice choice = ChooseServer(ServerKind::kNews);
    NewsAccount account;
    account.security = ToNewsSecurity(choice.security);
    // In clear the host text goes to the session as it always did, so a text without a
    // port keeps the port of the last connect. A protected connection gets the port its
    // security implies (563 for tls), which the last connect's port must not replace.
    account.host = settings.nntpHost;
    if (account.security != NewsSecurity::None && SplitHostPort(settings.nntpHost).port == 0)
        account.host += ":" + std::to_string(choice.port);
    const Credentials login = ServerCredentials(ServerKind::kNews);
    account.user = login.user;
    account.password = login.password;
    account.compress = settings.nntpCompress;
    return account;
}

PostSender PostSenderFromSettings() {
    const Settings& settings = GetSettings();
    return PostSender{.user = settings.user,
                      .site = settings.site,
                      .fullName = settings.fullName,
                      .organization = settings.organization,
                      .signaturePath = settings.sigName,
                      .logPath = settings.mailDir + "POST.LOG"};
}

}  // namespace norvane
