// The settings as the news library takes them, read at the moment of each connect or post,
// so that a change made in Setup counts from the next one on.
#include "ui/news_settings.h"

#include "core/settings.h"

namespace norvane {

NewsAccount NewsAccountFromSettings() {
    const Settings& settings = GetSettings();
    NewsAccount account;
    account.host = settings.nntpHost;
    // The news login joins here once the settings hold it: security from nntp-security,
    // user and password from nntp-username and the unscrambled nntp-password, or the
    // ~/.netrc entry for the host when they are not set. Until then the server is
    // reached as before: in clear and without a login.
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
