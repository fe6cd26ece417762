// DisplayName and AddressPart of From-like header values.
#include "message/address.h"

#include <cstddef>
#include <cstring>

#include "core/text.h"

namespace norvane {

namespace {

// Offsets into the text that FindComment searched, so Content must be given that same text. In
// "a@b (Al)" open is 4, contentEnd 7 and end 8; for an unclosed comment contentEnd and end are
// both the text's size.
struct Comment {
    std::size_t open = std::string_view::npos;  // position of "("
    std::size_t contentEnd = 0;                 // position of ")" (or the text's end)
    std::size_t end = 0;                        // one past the comment
    bool Found() const { return open != std::string_view::npos; }
    std::string_view Content(std::string_view text) const {
        return text.substr(open + 1, contentEnd - open - 1);
    }
};

// The last outermost parenthesised comment with something inside; nested parentheses stay
// inside it, and an unclosed "(" runs to the end of the text.
Comment FindComment(std::string_view text) {
    Comment found;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') {
            // Only the outermost "(" sets start. Backslashes and quotes mean nothing here, unlike
            // in SkipComment and the list parser below.
            if (depth++ == 0) start = i;
        } else if (text[i] == ')' && depth > 0) {
            // An empty "()" does not replace an earlier find: "(Al) ()" still yields "Al".
            if (--depth == 0 && i > start + 1) found = {start, i, i + 1};
        }
    }
    // An unclosed comment stands later than any closed one already found, so it wins; a lone "("
    // at the very end has no content and changes nothing.
    if (depth > 0 && text.size() > start + 1) found = {start, text.size(), text.size()};
    return found;
}

// Strips spaces only, so tabs and line ends stay; TrimBlanks below takes those as well.
std::string TrimSpaces(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(' ');
    return CutText(text.substr(first, last - first + 1));
}

}  // namespace

// The name is looked for in a fixed order: the comment, then what stands around the angle address,
// then the whole text. "a@b (Al)" and "Al <a@b>" both give "Al".
std::string DisplayName(std::string_view text) {
    Comment comment = FindComment(text);
    if (comment.Found()) return TrimSpaces(comment.Content(text));
    std::size_t open = text.find('<');
    if (open != std::string_view::npos) {
        std::size_t close = text.find('>', open + 1);
        // A text that is nothing but "<a@b>" has no name around it, so it falls through and is
        // returned whole, brackets included.
        if (close != std::string_view::npos && !(open == 0 && close + 1 == text.size())) {
            std::string rest(text.substr(0, open));
            rest.append(text.substr(close + 1));
            return TrimSpaces(rest);
        }
    }
    return TrimSpaces(text);
}

// The comment is cut out before the brackets are looked for, so a "<" inside it cannot be taken
// for the address: "Al <a@b> (x<y)" gives "a@b". Without brackets, what is left after the cut is
// the address.
std::string AddressPart(std::string_view text) {
    std::string rest(text);
    Comment comment = FindComment(text);
    if (comment.Found()) rest.erase(comment.open, comment.end - comment.open);
    std::size_t open = rest.rfind('<');
    if (open != std::string::npos) {
        std::size_t close = rest.find('>', open + 1);
        // With no ">" the length is npos, and substr then takes everything after the "<".
        std::size_t length = close == std::string::npos ? std::string::npos : close - open - 1;
        rest = rest.substr(open + 1, length);
    }
    return TrimSpaces(rest);
}

namespace {

// Stands for both "not found" and "unclosed". It is the largest size_t, so it must be tested for
// before it is used as a position.
constexpr std::size_t kNone = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One past the closing quote of the quoted string that opens at `at`; kNone when unclosed.
std::size_t SkipQuoted(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        // The character after a backslash is passed over, so \" does not close the string. A
        // backslash at the very end leaves it unclosed.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return kNone;
}

// One past the closing parenthesis of the (nested) comment that opens at `at`; kNone when
// unclosed.
std::size_t SkipComment(std::string_view text, std::size_t at) {
    // The text at `at` must be "(", which brings the depth to 1 on the first step. Quotes have no
    // meaning inside a comment, but a backslash keeps the next parenthesis from counting.
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')' && --depth == 0) {
            return i + 1;
        }
    }
    return kNone;
}

// Half-open, and counted in the text the caller passed in rather than in a cleaned copy; this is
// why the spans put in AddressList::names fit the original list text.
struct Range {
    std::size_t begin, end;
    bool Empty() const { return begin >= end; }
};

Range Trimmed(std::string_view text, Range range) {
    while (range.begin < range.end && IsBlank(text[range.begin])) ++range.begin;
    while (range.end > range.begin && IsBlank(text[range.end - 1])) --range.end;
    return range;
}

// The range without its comments, and the text of the last comment (inside its
// parentheses) in lastComment. The ranges are known to hold only closed quotes and comments.
std::string WithoutComments(std::string_view text, Range range, Range* lastComment = nullptr) {
    std::string out;
    for (std::size_t i = range.begin; i < range.end;) {
        if (text[i] == '"') {
            const std::size_t end = SkipQuoted(text, i);
            // A quoted string is copied whole, so a "(" inside it is not taken for a comment.
            out.append(text.substr(i, end - i));
            i = end;
        } else if (text[i] == '(') {
            const std::size_t end = SkipComment(text, i);
            if (lastComment != nullptr) *lastComment = Trimmed(text, {i + 1, end - 1});
            // The blank keeps the neighbours of a comment apart: "a(x)b" becomes "a b", which
            // IsAddress refuses, and not the different address "ab".
            out += ' ';
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string TrimBlanks(std::string_view text) {
    const Range range = Trimmed(text, {0, text.size()});
    return std::string(text.substr(range.begin, range.end - range.begin));
}

// A phrase as the reader sees it: quotes and their escapes gone.
std::string Unquote(std::string_view phrase) {
    // Blanks inside quotes stay as typed, and a backslash is an escape only there. For example,
    // "Al \"X\"" followed by three blanks and Berg becomes Al "X" Berg.
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        const char c = phrase[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && quoted && i + 1 < phrase.size()) {
            out += phrase[++i];
        } else if (IsBlank(c) && !quoted) {
            // Words of a phrase are one blank apart, however they were typed.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    return TrimBlanks(out);
}

bool IsAtomText(char c) {
    // The dot is left out because IsDotAtom checks its place. NUL needs its own test, since strchr
    // would find the terminator of the list and accept it.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

bool IsDotAtom(std::string_view text) {
    // Refusing a dot at the end also keeps the look at text[i + 1] below inside the text.
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') {
            if (text[i + 1] == '.') return false;
        } else if (!IsAtomText(text[i])) {
            return false;
        }
    }
    return true;
}

// local@domain, or a bare local part, which a relay delivers on its own host.
bool IsAddress(std::string_view address) {
    std::size_t at = kNone;
    if (!address.empty() && address.front() == '"') {
        const std::size_t end = SkipQuoted(address, 0);
        if (end == kNone) return false;
        // end is one past the closing quote, so this visits only what is between the quotes. In "a
        // b"@c end is 5 and positions 1 to 3 are checked; control characters and bytes beyond
        // ASCII are refused.
        for (std::size_t i = 1; i + 1 < end; ++i) {
            const auto c = static_cast<unsigned char>(address[i]);
            if (c < 0x20 || c >= 0x7F) return false;
        }
        if (end == address.size()) return true;
        if (address[end] != '@') return false;
        at = end;
    } else {
        // The last "@" divides the address. An earlier one lands in the local part, where
        // IsDotAtom refuses it, so "a@b@c" fails.
        at = address.rfind('@');
        if (at == kNone) return IsDotAtom(address);
        if (!IsDotAtom(address.substr(0, at))) return false;
    }
    const std::string_view domain = address.substr(at + 1);
    // A bracketed domain is checked only for its characters, not for being a well-formed IP
    // address; "[]" is too short and goes on to IsDotAtom, which refuses it.
    if (domain.size() > 2 && domain.front() == '[' && domain.back() == ']') {
        for (char c : domain.substr(1, domain.size() - 2)) {
            if (c <= ' ' || c >= 0x7F || c == '[' || c == ']' || c == '\\') return false;
        }
        return true;
    }
    return IsDotAtom(domain);
}

// One mailbox of the list in range; false when it is no address.
bool TakeMailbox(std::string_view text, Range range, AddressList& list) {
    range = Trimmed(text, range);
    // An empty piece counts as success and adds nothing, so a doubled or trailing comma does no
    // harm.
    if (range.Empty()) return true;
    // The angle address, if any, outside quotes and comments.
    std::size_t open = kNone;
    // ParseAddressList has already stepped over these same quotes and comments from the same
    // start, so the Skip calls find their ends and never give kNone here.
    for (std::size_t i = range.begin; i < range.end && open == kNone;) {
        if (text[i] == '"') {
            i = SkipQuoted(text, i);
        } else if (text[i] == '(') {
            i = SkipComment(text, i);
        } else if (text[i] == '<') {
            open = i;
        } else {
            ++i;
        }
    }
    Mailbox mailbox;
    // Where the name stands in text; it stays empty for a mailbox without a name.
    Range nameSpan{0, 0};
    if (open != kNone) {
        std::size_t close = kNone;
        for (std::size_t i = open + 1; i < range.end && close == kNone;) {
            if (text[i] == '"') {
                i = SkipQuoted(text, i);
            } else if (text[i] == '>') {
                close = i;
            } else {
                ++i;
            }
        }
        if (close == kNone) return false;
        // Only blanks and comments may follow the angle address.
        if (!TrimBlanks(WithoutComments(text, {close + 1, range.end})).empty()) return false;
        Range comment{0, 0};
        const std::string phrase = WithoutComments(text, {range.begin, open}, &comment);
        mailbox.name = Unquote(phrase);
        nameSpan = Trimmed(text, {range.begin, open});
        // A comment before the angle address serves as the name only when no phrase does: "(Al)
        // <a@b>" is named "Al".
        if (mailbox.name.empty() && !comment.Empty()) {
            mailbox.name = std::string(text.substr(comment.begin, comment.end - comment.begin));
            nameSpan = comment;
        }
        mailbox.address = TrimBlanks(WithoutComments(text, {open + 1, close}));
        // An obsolete source route ("@relay:user@host") is not part of the address.
        if (!mailbox.address.empty() && mailbox.address.front() == '@') {
            // "@r:u@h" has its colon at 2, so three characters go and "u@h" is left. Without a
            // colon the leading "@" stays and IsAddress refuses the piece.
            const std::size_t colon = mailbox.address.find(':');
            if (colon != std::string::npos) mailbox.address.erase(0, colon + 1);
        }
    } else {
        // Without brackets the whole piece is the address and its last comment the name, as in
        // "u@h (Al)".
        Range comment{0, 0};
        mailbox.address = TrimBlanks(WithoutComments(text, range, &comment));
        if (!comment.Empty()) {
            mailbox.name = std::string(text.substr(comment.begin, comment.end - comment.begin));
            nameSpan = comment;
        }
    }
    // The check comes before either list is touched, so a refused piece adds nothing.
    if (!IsAddress(mailbox.address)) return false;
    // Nameless mailboxes add no span and group names add one of their own, so names and mailboxes
    // do not match index by index.
    if (!nameSpan.Empty()) list.names.push_back({nameSpan.begin, nameSpan.end});
    list.mailboxes.push_back(std::move(mailbox));
    return true;
}

}  // namespace

// Cuts the text at commas outside quotes, comments and angle brackets and hands each piece to
// TakeMailbox. "Al <a@b>, c@d" gives the pieces {0, 8} and {9, 13}. It stops at the first bad
// piece, which goes into bad, and the mailboxes taken before it stay in the list.
AddressList ParseAddressList(std::string_view text) {
    AddressList list;
    std::size_t start = 0;
    bool inGroup = false;
    bool inAngle = false;
    // Only records the piece, trimmed for the message; the scan goes on unless the caller breaks
    // out.
    const auto fail = [&](Range piece) {
        piece = Trimmed(text, piece);
        list.bad = std::string(text.substr(piece.begin, piece.end - piece.begin));
    };
    // i may reach text.size() because the last piece has no separator after it and is taken on
    // that extra step. A group still open there is accepted without its ";".
    for (std::size_t i = 0; i <= text.size();) {
        if (i == text.size()) {
            if (inAngle || !TakeMailbox(text, {start, i}, list)) fail({start, i});
            break;
        }
        const char c = text[i];
        if (c == '"' || c == '(') {
            const std::size_t end = c == '"' ? SkipQuoted(text, i) : SkipComment(text, i);
            if (end == kNone) {
                // With no closing mark there is no telling where this piece ends, so all the rest
                // of the text is reported.
                fail({start, text.size()});
                break;
            }
            i = end;
            continue;
        }
        // Inside the brackets commas and colons do not divide, which keeps a source route such as
        // "<@a,@b:u@h>" in one piece.
        if (c == '<') inAngle = true;
        if (c == '>') inAngle = false;
        // A ";" divides only inside a group. Elsewhere it stays in the piece, so "a@b; c@d" is a
        // single piece and is refused.
        if (!inAngle && (c == ',' || (c == ';' && inGroup))) {
            if (!TakeMailbox(text, {start, i}, list)) {
                fail({start, i});
                break;
            }
            if (c == ';') inGroup = false;
            start = i + 1;
        } else if (!inAngle && c == ':' && !inGroup) {
            // A group: its name is a phrase, its members follow up to ';'.
            const Range name = Trimmed(text, {start, i});
            // In "Team: a@b, c@d;" the span is {0, 4} and the first member starts at 5. The
            // group's name yields a span but no mailbox.
            if (!name.Empty()) list.names.push_back({name.begin, name.end});
            inGroup = true;
            start = i + 1;
        }
        ++i;
    }
    return list;
}

// SendMail shows this on the status line and returns it as the failure, before it connects to the
// server.
std::string BadAddressMessage(std::string_view piece) {
    return "The address " + std::string(piece) + " is not valid, and the mail is not sent";
}

}  // namespace norvane
