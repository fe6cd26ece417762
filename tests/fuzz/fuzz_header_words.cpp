// Header values with RFC 2047 words: whatever the bytes, the value comes out as one line
// of valid UTF-8 (tabs may stay, no other control character).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.h"
#include "message/mime_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string shown = norvane::DecodeHeaderWords(input);
    if (!norvane::IsValidUtf8Text(shown)) std::abort();
    for (char c : shown) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) std::abort();
    }
    return 0;
}
