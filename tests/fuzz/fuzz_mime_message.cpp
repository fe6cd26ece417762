// A message as received from a server: decoding never crashes, leaks or hangs, every listed
// attachment can be taken out again at the size the list gave, and every line the viewer
// gets is UTF-8 that fits a display line once cut as the viewers cut it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.h"
#include "message/mime_decode.h"

namespace {

void CheckShownLine(std::string_view line) {
    if (!norvane::IsValidUtf8Text(line)) std::abort();
    // The mail viewer goes on in the next display line; each piece must fit and move on.
    std::string_view rest(line);
    do {
        const std::string piece = norvane::CutBetweenCharacters(rest);
        if (piece.size() > norvane::kMaxText || !norvane::IsValidUtf8Text(piece)) std::abort();
        if (piece.empty() && !rest.empty()) std::abort();
        rest.remove_prefix(piece.size());
    } while (!rest.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace norvane;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const DecodedMessage decoded = DecodeMessage(input);
    for (const std::string& line : decoded.textLines) CheckShownLine(line);
    for (const Attachment& attachment : decoded.attachments) {
        std::string bytes;
        if (!AttachmentBytes(input, attachment.part, bytes)) std::abort();
        if (bytes.size() != attachment.size) std::abort();
        if (!IsValidUtf8Text(attachment.name)) std::abort();
        const std::string line = AttachmentLine(attachment);
        if (line.size() > kMaxText || !IsValidUtf8Text(line)) std::abort();
    }
    // A number past the last part finds nothing.
    std::string none;
    if (AttachmentBytes(input, std::size_t{1} << 20, none) || !none.empty()) std::abort();

    // The same bytes as an HTML body: UTF-8 in, UTF-8 lines out, no line break inside one.
    if (IsValidUtf8Text(input)) {
        for (const std::string& line : HtmlToTextLines(input))
            if (!IsValidUtf8Text(line) || line.find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
