// The login a protocol call is handed: from the settings, with ~/.netrc filling in what
// the settings leave unset.
#pragma once

#include <string>
#include <string_view>

#include "core/server_choice.h"

namespace norvane {

// Plain text, never written anywhere: protocol calls take it as an argument.
struct Credentials {
    std::string user;
    std::string password;
    bool Empty() const { return user.empty() && password.empty(); }
};

// given as the settings have it, completed from netrcText for host: a missing user name
// from the entry's login, a missing password from its password (only from an entry for
// the given user, when one is given).
Credentials CompleteFromNetrc(Credentials given, std::string_view host, std::string_view netrcText);

// The login for a server from the settings (nntp-username and the unscrambled
// nntp-password, pop-…, smtp-…); the netrc file is read only when something is missing.
Credentials ServerCredentials(ServerKind kind);

}  // namespace norvane
