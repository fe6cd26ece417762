// NEWS.INI lines: parsing never hangs or crashes, and a parsed group written back and read
// again is the same group, so a save never changes the read state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "news/group_state.h"

namespace {

// An unread range costs memory in proportion to its span (an eighth of a byte per number):
// lines with numbers of more than eight digits are left to the unit tests, so the fuzzer
// spends its time on the parser rather than on filling half a gigabyte.
bool Affordable(std::string_view line) {
    int digits = 0;
    for (char c : line) {
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits > 8) return false;
    }
    return true;
}

void Check(std::string_view line) {
    if (!Affordable(line)) return;
    norvane::NewsGroup group;
    if (!norvane::ParseGroupLine(line, true, group)) return;
    const std::string written = norvane::FormatGroupLine(group);
    norvane::NewsGroup again;
    if (!norvane::ParseGroupLine(written, false, again)) std::abort();
    if (again.name != group.name || again.subscribed != group.subscribed ||
        again.highWater != group.highWater || !(again.unread == group.unread))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // One line per input line, as NEWS.INI is read.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Check(line);
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return 0;
}
