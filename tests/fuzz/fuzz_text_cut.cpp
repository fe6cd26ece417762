// Cutting and converting shown text: the first byte is the width, the rest the text. A cut
// is a prefix no longer than asked that splits no letter, and the conversion always gives
// valid UTF-8, unchanged when the text was UTF-8 already.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace norvane;
    if (size == 0) return 0;
    const std::size_t width = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool valid = IsValidUtf8Text(text);

    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::size_t length = CharacterLength(text, at);
        if (length < 1 || length > 4 || length > text.size() - at) std::abort();
    }

    const std::string cut = CutBetweenCharacters(text, width);
    if (cut.size() > width || text.substr(0, cut.size()) != cut) std::abort();
    if (valid && !IsValidUtf8Text(cut)) std::abort();
    // Only a letter wider than the whole width may leave nothing.
    if (cut.empty() && !text.empty() && width >= 4) std::abort();
    if (text.size() <= width && cut != text) std::abort();

    const std::string utf8 = BytesToUtf8(text);
    if (!IsValidUtf8Text(utf8)) std::abort();
    if (valid && utf8 != text) std::abort();
    if (!valid && utf8.size() < text.size()) std::abort();
    return 0;
}
