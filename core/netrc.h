// The user's ~/.netrc (or $NETRC), read as ftp, curl and fetchmail read it: machine, login,
// password, account and default, quoted tokens, comments, and macdef blocks skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvane {

struct NetrcEntry {
    std::string machine;  // empty for the default entry
    bool isDefault = false;
    bool hasLogin = false;
    bool hasPassword = false;
    std::string login;
    std::string password;
};

// Pure: no file access, any bytes accepted.
std::vector<NetrcEntry> ParseNetrc(std::string_view text);

// The entry for host: the first machine entry of that name (compared without regard to
// case), else the default entry. When user is given, only an entry whose login is that user
// or that names no login serves, so another account's password is never taken.
const NetrcEntry* FindNetrcEntry(const std::vector<NetrcEntry>& entries, std::string_view host,
                                 std::string_view user);

// $NETRC when set and not empty, else $HOME/.netrc; empty when neither can be formed.
std::string NetrcPath();
// The file's bytes (at most a generous limit); empty when it cannot be read. A file that
// others may read is used all the same, as curl does: refusing it would only make the
// login fail without saying why, and the reader never writes the file.
std::string ReadNetrcFile(const std::string& path);

}  // namespace norvane
