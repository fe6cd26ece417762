// Text, number, path and process-environment helpers. Callers depend on the exact edge
// behaviour (leading tabs, trailing blanks, a tab in the last column), so each is literal.
#include "core/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace norvane {

// Cuts, splits, converts and measures byte strings, parses and formats numbers, and looks up the
// process's parameters and environment. CharacterLength underlies the UTF-8 work: validation,
// cutting, column fitting and tab expansion step by its result. Functions that take a mutable
// string remove what they consume from its front, so a caller can loop on the remainder. Lookups
// read one shared store and find nothing until CaptureProcessArguments or SetProcessArguments has
// filled it. kNotSet, a lone byte that valid UTF-8 cannot contain, tells an absent option from an
// empty one.
const std::string kNotSet(1, '\xff');

namespace {

constexpr int kTabWidth = 8;

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Plain ASCII ranges instead of the locale's tables: bytes from 0x80 up pass unchanged, so UTF-8
// sequences survive a case change.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The program's parameters and environment strings. Captured once at start; tests replace
// them wholesale so lookups never see the test runner's own environment.
struct ProcessArguments {
    std::vector<std::string> parameters;
    std::vector<std::string> environment;
};

// Built on the first call, so a lookup made during static initialisation finds an empty store, not
// an unconstructed one.
ProcessArguments& GetProcessArguments() {
    static ProcessArguments arguments;
    return arguments;
}

// Number of leading characters of text that fit in width columns, where a tab advances
// to the next multiple of 8. When the first character alone is wider than width (a tab
// in fewer than 8 columns), it is taken anyway: a caller looping until the text is empty
// must always make progress.
std::size_t FittingCount(std::string_view text, int width) {
    int column = 0;
    std::size_t count = 0;
    while (count < text.size()) {
        // With 8-column stops, a tab at column 3 leads to (3 / 8 + 1) * 8 = 8, and one at column 8
        // leads to 16.
        int next = text[count] == '\t' ? (column / kTabWidth + 1) * kTabWidth : column + 1;
        if (next > width) break;
        column = next;
        count += CharacterLength(text, count);
    }
    if (count == 0 && !text.empty() && width > 0) count = CharacterLength(text, 0);
    return count;
}

}  // namespace

// Width counts bytes, so the cut may fall inside a UTF-8 sequence; CutBetweenCharacters is the
// variant that keeps characters whole.
std::string CutText(std::string_view text, std::size_t width) {
    return std::string(text.substr(0, width));
}

// Needs at < text.size(). A malformed or truncated sequence counts as one byte, so a scan always
// advances and tries again at the very next byte.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    std::size_t follow = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    // The lead byte gives the number of following bytes, its own payload bits, and the least code
    // point that needs this length. E2 82 AC starts with code 2 and ends at 0x20AC; that is at
    // least 0x800, so the length is 3.
    if ((c & 0xE0) == 0xC0) {
        follow = 1, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        follow = 2, code = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        follow = 3, code = c & 0x07, least = 0x10000;
    } else {
        return 1;
    }
    // The remaining size includes the lead byte, so it must exceed follow for the last
    // continuation byte to exist.
    if (text.size() - at <= follow) return 1;
    for (std::size_t k = 1; k <= follow; ++k) {
        const auto d = static_cast<unsigned char>(text[at + k]);
        if ((d & 0xC0) != 0x80) return 1;
        code = (code << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 1;
    return follow + 1;
}

// Width is an upper limit in bytes; the result is up to three bytes shorter when a character would
// straddle the cut.
std::string CutBetweenCharacters(std::string_view text, std::size_t width) {
    if (text.size() <= width) return std::string(text);
    // A sequence that runs across the cut starts at most three bytes before it.
    std::size_t cut = width;
    for (std::size_t back = 1; back <= 3 && back <= width; ++back) {
        const std::size_t start = width - back;
        // Measured in the full text, not the cut piece, so that a sequence running past the cut is
        // still seen as complete. For "ab" plus E2 82 AC and width 4, the step back to byte 2
        // finds length 3 > 2 and cuts there, leaving "ab".
        const std::size_t length = CharacterLength(text, start);
        if (length > back) {
            cut = start;
            break;
        }
        // Only continuation bytes can lie between a lead byte and the cut, so any other byte here
        // ends the search.
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    return std::string(text.substr(0, cut));
}

bool IsValidUtf8Text(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = CharacterLength(bytes, i);
        // CharacterLength gives 1 both for ASCII and for malformed input; the high bit tells them
        // apart.
        if (length == 1 && static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
        i += length;
    }
    return true;
}

// Returns -1 for every other character, including the padding '=' and line breaks, which are left
// to the caller.
int Base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decides for the text as a whole: a single invalid byte makes every byte count as Windows-1252,
// even those that form valid sequences.
std::string BytesToUtf8(std::string_view bytes) {
    if (IsValidUtf8Text(bytes)) return std::string(bytes);
    // Windows-1252 from 0x80 to 0x9F; from 0xA0 on it is Latin-1.
    static constexpr uint16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string result;
    result.reserve(bytes.size() + bytes.size() / 2);
    for (unsigned char c : bytes) {
        // Codes here fit 16 bits, so three output bytes are enough: byte 0x80 becomes 0x20AC and
        // is written as E2 82 AC.
        const uint32_t code = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

std::string UpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = AsciiUpper(c);
    return result;
}

std::string LowerCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = AsciiLower(c);
    return result;
}

std::string RemoveBlanks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (!IsBlankOrTab(c)) result += c;
    }
    return result;
}

// Only spaces separate words here; a tab is part of the word.
std::string FirstWord(std::string_view text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find(' ', start);
    return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

// Blanks before the remainder are dropped but those at its end stay: "  set  a b " gives "a b ".
std::string AfterFirstWord(std::string_view text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) return {};
    std::size_t rest = text.find_first_not_of(' ', end);
    if (rest == std::string_view::npos) return {};
    return std::string(text.substr(rest));
}

std::string SplitFirstWord(std::string& text) {
    // The word must be copied out before text is overwritten by its own remainder.
    std::string word = FirstWord(text);
    text = AfterFirstWord(text);
    return word;
}

// The delimiter is dropped from both parts. Without one the whole text is returned and text is
// left empty, which ends a caller's loop.
std::string CutAt(std::string& text, char delimiter) {
    std::size_t at = text.find(delimiter);
    if (at == std::string::npos) return std::exchange(text, std::string());
    std::string before = text.substr(0, at);
    text.erase(0, at + 1);
    return before;
}

// Reads a number off the front and also removes the blanks after it: "- 12  abc" gives -12 and
// leaves "abc". A minus counts only as the very first character, and with no digits the result is
// 0.
int32_t TakeNumber(std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        i = 1;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    // Unsigned arithmetic: the value wraps instead of overflowing.
    uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
        ++i;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    text.erase(0, i);
    // Negation modulo 2^32, defined for every value, including the magnitude of the smallest
    // int32_t.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

// Unlike TakeNumber, the whole text must be a number; a trailing blank or stray character gives 0,
// the same as a real zero. A '$' after the optional sign selects hexadecimal: "-$10" gives -16.
int32_t TextToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return 0;
    constexpr int64_t kLimit = int64_t{1} << 31;  // magnitude of the smallest value
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return 0;
        }
        magnitude = magnitude * base + digit;
        // Checked after each digit, so a long run of digits leaves the loop before the 64-bit
        // magnitude could overflow.
        if (magnitude > kLimit) return 0;
    }
    // 2147483648 is representable only with a minus sign, so the positive form counts as out of
    // range.
    if (!negative && magnitude == kLimit) return 0;
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::string IntToText(int32_t value) { return std::to_string(value); }

// Width includes the sign and is capped at 20: -5 in width 3 gives "-05". Longer numbers are never
// shortened.
std::string IntToTextPadded(int32_t value, int width) {
    constexpr int kMaxWidth = 20;
    // Widened first because the smallest int32_t has no positive counterpart in 32 bits.
    int64_t wide = value;
    bool negative = wide < 0;
    std::string digits = std::to_string(negative ? -wide : wide);
    int wanted = (width > kMaxWidth ? kMaxWidth : width) - (negative ? 1 : 0);
    if (static_cast<int>(digits.size()) < wanted) {
        digits.insert(0, static_cast<std::size_t>(wanted) - digits.size(), '0');
    }
    return negative ? "-" + digits : digits;
}

int32_t MinLong(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t MaxLong(int32_t a, int32_t b) { return a > b ? a : b; }

// An inverted range leaves the value alone instead of favouring either bound.
int32_t ClampLong(int32_t value, int32_t low, int32_t high) {
    if (low > high) return value;
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

namespace {
// Fills from the right with the lowest four bits first; bits beyond the requested digits would be
// dropped, so each wrapper passes the full width of its type.
std::string Hex(uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string result(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        result[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return result;
}
}  // namespace

std::string HexByte(uint8_t value) { return Hex(value, 2); }
std::string HexWord(uint16_t value) { return Hex(value, 4); }
std::string HexLong(uint32_t value) { return Hex(value, 8); }

std::string ExpandTabs(std::string_view text) {
    std::string result;
    result.reserve(text.size() + kTabWidth);
    // Columns count characters, so a tab after a UTF-8 letter still reaches its stop.
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size();) {
        // The last character is never expanded: a trailing tab stays a tab.
        if (text[i] == '\t' && i + 1 < text.size()) {
            // The body runs before the test, so a tab already at a stop still yields eight blanks;
            // after "ab" it yields six.
            do {
                result += ' ';
            } while (++column % kTabWidth != 0);
            ++i;
        } else {
            const std::size_t length = CharacterLength(text, i);
            result.append(text.substr(i, length));
            i += length;
            ++column;
        }
    }
    // Expansion can lengthen the text, so the limit is applied to the result, in bytes and not in
    // columns.
    return CutBetweenCharacters(result);
}

// The returned piece has its tabs expanded, while text loses the original bytes. A width of 0 or
// less removes nothing, so a loop until text is empty needs a positive width.
std::string TakeColumns(std::string& text, int width) {
    if (width <= 0) return {};
    std::size_t count = FittingCount(text, width);
    std::string taken = ExpandTabs(std::string_view(text).substr(0, count));
    text.erase(0, count);
    return taken;
}

std::string TakeWrapped(std::string& text, int width) {
    if (width <= 0) return {};
    std::size_t count = FittingCount(text, width);
    // The final piece is returned as it stands, with its tabs unexpanded.
    if (count >= text.size()) return std::exchange(text, std::string());
    // Look for the last blank among the characters that fit and the first that does not.
    std::size_t blank = std::string::npos;
    // Including position count, which is below text.size() here, lets a word fill the width
    // exactly: "hello world" at width 5 finds the blank at 5 and returns "hello".
    for (std::size_t i = 0; i <= count; ++i) {
        if (IsBlankOrTab(text[i])) blank = i;
    }
    // A word wider than the line is broken at the column limit.
    if (blank == std::string::npos) return TakeColumns(text, width);
    std::string taken = ExpandTabs(std::string_view(text).substr(0, blank));
    // Only the blank at the break is dropped; text shrinks even when that blank is the first
    // character and the returned line is empty.
    text.erase(0, blank + 1);
    return taken;
}

// The directory keeps its final slash and the extension its dot: "/a/b.tar.gz" gives "/a/",
// "b.tar" and ".gz".
PathParts SplitPath(std::string_view path) {
    PathParts parts;
    std::size_t slash = path.rfind('/');
    std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    parts.directory = CutText(path.substr(0, nameStart));
    std::string_view file = path.substr(nameStart);
    // A leading dot marks a hidden file, not an extension.
    std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        parts.name = std::string(file);
    } else {
        parts.name = std::string(file.substr(0, dot));
        parts.extension = std::string(file.substr(dot));
    }
    return parts;
}

std::string DirectoryOf(std::string_view path) { return SplitPath(path).directory; }

// True for directories too. Symbolic links are followed, so a dangling one counts as missing.
bool FileExists(const std::string& name) {
    struct stat info;
    return !name.empty() && ::stat(name.c_str(), &info) == 0;
}

bool DeleteFile(const std::string& name) { return !name.empty() && ::unlink(name.c_str()) == 0; }

void CaptureProcessArguments(int argc, char** argv, char** envp) {
    std::vector<std::string> parameters;
    // Starts at 1 to leave out the program name.
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        if (argv[i] != nullptr) parameters.emplace_back(argv[i]);
    }
    std::vector<std::string> environment;
    for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    SetProcessArguments(std::move(parameters), std::move(environment));
}

// Replaces both lists together. References from CommandLineParameters then show the new list, but
// references to its former elements are no longer valid.
void SetProcessArguments(std::vector<std::string> parameters,
                         std::vector<std::string> environment) {
    ProcessArguments& arguments = GetProcessArguments();
    arguments.parameters = std::move(parameters);
    arguments.environment = std::move(environment);
}

const std::vector<std::string>& CommandLineParameters() { return GetProcessArguments().parameters; }

int EnvironmentCount() { return static_cast<int>(GetProcessArguments().environment.size()); }

// Numbered from 1; smaller numbers give the first entry and numbers past the end give an empty
// string.
std::string EnvironmentString(int n) {
    const std::vector<std::string>& environment = GetProcessArguments().environment;
    if (n < 1) n = 1;
    if (static_cast<std::size_t>(n) > environment.size()) return {};
    return CutText(environment[static_cast<std::size_t>(n) - 1]);
}

std::string EnvironmentValue(std::string_view name) {
    // Names in a Linux environment are case-sensitive, and the upper-case ones (MAILDIR,
    // DOMAIN, TIMEOUT) belong to other programs: only the name as written matches.
    for (const std::string& entry : GetProcessArguments().environment) {
        std::size_t equals = entry.find('=');
        // For an entry without '=', equals is npos and the whole entry is the name.
        std::string_view entryName = std::string_view(entry).substr(0, equals);
        if (entryName != name) continue;
        if (equals == std::string::npos) return {};
        return CutText(std::string_view(entry).substr(equals + 1));
    }
    return {};
}

// Matches "-key" or "-key=value" regardless of ASCII case, and the first match wins. A bare "-key"
// gives an empty value, while kNotSet means the key was not given.
std::string LookupCommandLine(std::string_view key) {
    std::string wanted = LowerCase(key);
    for (const std::string& parameter : GetProcessArguments().parameters) {
        if (parameter.empty() || parameter[0] != '-') continue;
        std::string_view rest = std::string_view(parameter).substr(1);
        std::size_t equals = rest.find('=');
        std::string_view name = rest.substr(0, equals);
        if (LowerCase(name) != wanted) continue;
        if (equals == std::string_view::npos) return {};
        // Only the first '=' separates, so "-a=b=c" gives "b=c" for key a.
        return CutText(rest.substr(equals + 1));
    }
    return kNotSet;
}

// The command line takes precedence, even with an empty value. An empty environment value counts
// as not set, because EnvironmentValue returns the same for a missing name.
std::string LookupOption(std::string_view key) {
    std::string value = LookupCommandLine(key);
    if (!IsNotSet(value)) return value;
    value = EnvironmentValue(key);
    return value.empty() ? kNotSet : value;
}

}  // namespace norvane
