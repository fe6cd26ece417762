// Date parsing through GMime, whose parser knows the forms of old and broken mailers.
#include "message/message_date.h"

#include <gmime/gmime.h>

#include <string>

#include "message/mime_library.h"

namespace norvane {

bool ParseMessageDate(std::string_view text, int64_t& seconds) {
    EnsureMimeLibrary();
    // A NUL would end the text early for GMime and make a date of its front part.
    if (text.find('\0') != std::string_view::npos) return false;
    GDateTime* date = g_mime_utils_header_decode_date(std::string(text).c_str());
    if (date == nullptr) return false;
    seconds = g_date_time_to_unix(date);
    g_date_time_unref(date);
    return true;
}

}  // namespace norvane
