// Message-IDs from the NEWS.ID counter, the user, the time and the site, for postings and mail.
#pragma once

#include <cstdint>
#include <string>

namespace norvane {

// time: NetworkTime, seconds since 1970, 0 when no time server answered. The counter is
// NEWS.ID in mailDir (ending in '/'); user and site name the sender.
std::string NewMessageId(int64_t time, const std::string& mailDir, const std::string& user,
                         const std::string& site);
// The same for the configured user and site and the mail directory of the settings.
std::string NewMessageId(int64_t time);

}  // namespace norvane
