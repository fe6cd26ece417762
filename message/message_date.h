// Date header values read as points in time, for ordering mail by when it was written.
#pragma once

#include <cstdint>
#include <string_view>

namespace norvane {

// Reads an RFC 5322 date with the obsolete forms real mail carries (two-digit years, zone
// names such as EST or GMT, no weekday, comments) and the asctime form of a "From "
// separator line. True with the seconds since 1970 (UTC) in seconds; false when the text
// holds no date.
bool ParseMessageDate(std::string_view text, int64_t& seconds);

}  // namespace norvane
