// Date header values: any bytes are read without a crash or leak, and a date that is found
// is found again the same in the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "message/message_date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    int64_t first = 0;
    const bool found = norvane::ParseMessageDate(input, first);
    int64_t again = 0;
    if (norvane::ParseMessageDate(input, again) != found || (found && again != first)) std::abort();
    return 0;
}
