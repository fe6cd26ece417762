// Message-IDs from the NEWS.ID counter, the user, the time and the site, for postings and mail.
#pragma once

#include <cstdint>
#include <string>

namespace norvane {

// time: NetworkTime, seconds since 1970, 0 when no time server answered.
std::string NewMessageId(int64_t time);

}  // namespace norvane
