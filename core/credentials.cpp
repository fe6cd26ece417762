// Credentials from the settings and the netrc file.
#include "core/credentials.h"

#include "core/netrc.h"
#include "core/settings.h"

namespace norvane {

// Each field is filled on its own, and what is given always wins. With user "ann" and no password,
// an entry for ann supplies just the password; with a password and no user, the entry's login is
// joined to the password already given.
Credentials CompleteFromNetrc(Credentials given, std::string_view host,
                              std::string_view netrcText) {
    if (!given.user.empty() && !given.password.empty()) return given;
    const std::vector<NetrcEntry> entries = ParseNetrc(netrcText);
    // The result points into entries, so it may be used only while that vector lives; the strings
    // are copied out of it below.
    const NetrcEntry* entry = FindNetrcEntry(entries, host, given.user);
    if (entry == nullptr) return given;
    if (given.user.empty() && entry->hasLogin) given.user = entry->login;
    if (given.password.empty() && entry->hasPassword) given.password = entry->password;
    return given;
}

Credentials ServerCredentials(ServerKind kind) {
    const Settings& s = GetSettings();
    Credentials given;
    switch (kind) {
        case ServerKind::kNews:
            given = {s.nntpUser, UnscramblePassword(s.nntpPassword)};
            break;
        case ServerKind::kPop3:
            given = {s.popUser, UnscramblePassword(s.popPassword)};
            break;
        case ServerKind::kSmtp:
            given = {s.smtpUser, UnscramblePassword(s.smtpPassword)};
            break;
    }
    // Complete settings return here, before a server is chosen or the netrc file is opened.
    if (!given.user.empty() && !given.password.empty()) return given;
    return CompleteFromNetrc(std::move(given), ChooseServer(kind).host, ReadNetrcFile(NetrcPath()));
}

}  // namespace norvane
