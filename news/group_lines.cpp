// NEWS.INI lines: a group's line read into its record and written from it.
#include <algorithm>
#include <cstring>

#include "core/text.h"
#include "news/group_parts.h"
#include "news/group_state.h"

namespace norvane {

using namespace group_parts;

bool CarriesState(const NewsGroup& group) {
    return group.subscribed || group.highWater != 0 || !group.unread.IsEmpty();
}

namespace {

// SplitFirstWord and TakeNumber of the text helpers, over a view of the line and spelled
// out byte by byte: a NEWS.INI of a hundred thousand groups is read without copying each
// line several times or calling a search per blank.
using group_parts::SkipBlanks;

// An optional "-" first, blanks, digits as far as they go (wrapping, as TakeNumber does),
// blanks; consumed tells whether any of that was there.
int32_t TakeNumberView(std::string_view& rest, bool& consumed) {
    const char* at = rest.data();
    const char* end = at + rest.size();
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    at = SkipBlanks(at, end);
    uint32_t value = 0;
    while (at != end && static_cast<unsigned char>(*at - '0') < 10) {
        value = value * 10 + static_cast<uint32_t>(*at - '0');
        ++at;
    }
    at = SkipBlanks(at, end);
    consumed = at != rest.data();
    rest = std::string_view(at, static_cast<std::size_t>(end - at));
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Lines appended to a string.
class StringSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    char* Room(std::size_t bytes) {
        used_ = out_.size();
        out_.resize(used_ + bytes);
        return out_.data() + used_;
    }
    void Used(const char* end) { out_.resize(static_cast<std::size_t>(end - out_.data())); }

private:
    std::string& out_;
    std::size_t used_ = 0;
};

}  // namespace

namespace group_parts {

bool ParseGroupState(std::string_view rest, bool defaultSubscribed, NewsGroup& group) {
    bool clean = true;
    group.subscribed = defaultSubscribed;
    if (!rest.empty() && (rest[0] == 'Y' || rest[0] == 'N'))
        group.subscribed = SplitWord(rest) == "Y";
    bool consumed;
    group.highWater = TakeNumberView(rest, consumed);
    while (!rest.empty()) {
        int32_t a = TakeNumberView(rest, consumed);
        if (!consumed) {
            // A word that is no number: skipped, so the reading always moves on.
            SplitWord(rest);
            clean = false;
            continue;
        }
        int32_t b = a;
        if (!rest.empty() && rest[0] == '-') {
            rest.remove_prefix(1);
            b = TakeNumberView(rest, consumed);
        }
        // Unread numbers lie between 1 and the high-water mark; a junk range outside them
        // would only cost memory.
        group.unread.IncludeRange(std::max(a, 1), std::min(b, group.highWater));
    }
    return clean;
}

}  // namespace group_parts

bool ParseGroupLine(std::string_view line, bool defaultSubscribed, NewsGroup& group) {
    std::string_view rest = line;
    group = NewsGroup{};
    std::string_view name = SplitWord(rest);
    if (name.empty()) return false;
    group.name = name.substr(0, kMaxText);
    ParseGroupState(rest, defaultSubscribed, group);
    return true;
}

void AppendGroupLine(const NewsGroup& group, std::string& out) {
    StringSink sink(out);
    WriteGroupLine(group, sink);
}

std::string FormatGroupLine(const NewsGroup& group) {
    std::string line;
    AppendGroupLine(group, line);
    return line;
}
}  // namespace norvane
