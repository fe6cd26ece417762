// Reflow of the body editor; see reflow.h.
#include "ui/reflow.h"

#include <algorithm>

namespace norvane {

namespace {

bool IsQuotedLine(const WrapTarget& target, int line) {
    return target.LineLength(line) > 0 && target.IsQuoteMarkAt(target.LineStart(line));
}

}  // namespace

void WrapCurrentLine(WrapTarget& target) {
    int line = target.LineFromPosition(target.Caret());
    if (target.LineLength(line) < kWrapLineLimit) return;
    // Someone else's words, quoted: breaking them would leave a piece without its mark
    // that reads as the user's own.
    if (IsQuotedLine(target, line)) return;
    int caret = target.Caret();
    const int breakLength = target.BreakLength();
    target.SetRedraw(false);
    while (target.LineLength(line) >= kWrapLineLimit) {
        const int start = target.LineStart(line);
        // The last blank within the first 79 characters stays at the end of the first
        // part; a line with none there is broken hard after 79. A blank before '>' does
        // not count: the rest would start with a quote mark and pass for a quote.
        int breakAt = kWrapBreakColumn;
        for (int k = kWrapBreakColumn - 1; k >= 1; --k) {
            if (target.IsBlankAt(start + k) && !target.IsQuoteMarkAt(start + k + 1)) {
                breakAt = k + 1;
                break;
            }
        }
        if (start + breakAt <= caret) caret += breakLength;
        target.InsertLineBreak(start + breakAt);
        const int remainder = line + 1;
        const int remainderStart = target.LineStart(remainder);
        const int remainderLength = target.LineLength(remainder);
        target.SetCaret(remainderStart);
        if (remainder < target.LineCount() - 1 && target.LineLength(remainder + 1) > 0 &&
            !IsQuotedLine(target, remainder + 1)) {
            // Lines broken here end with their blank; a line the user ended himself does
            // not, and joining it to the next line as it is would glue two words together.
            const int joinAt = remainderStart + remainderLength;
            if (!target.IsBlankAt(joinAt - 1) &&
                !target.IsBlankAt(target.LineStart(remainder + 1))) {
                target.InsertText(joinAt, " ");
            }
            target.RemoveBreakAfter(remainder);
            target.SetCaret(joinAt);
        }
        line = remainder;
    }
    target.SetRedraw(true);
    target.SetCaret(caret);
}

namespace {

constexpr const char* kCrLf = "\r\n";

// The longest front of at most limit bytes from `from` that does not end inside a UTF-8
// sequence (bytes that are not UTF-8 are cut anywhere).
std::size_t PieceLength(const std::string& bytes, std::size_t from, std::size_t limit) {
    std::size_t length = std::min(limit, bytes.size() - from);
    if (from + length == bytes.size()) return length;
    std::size_t cut = length;
    while (cut > 0 && (static_cast<unsigned char>(bytes[from + cut]) & 0xC0) == 0x80) --cut;
    return cut > 0 ? cut : length;
}

// The quote marks and blanks a quoted line starts with ("> ", ">> >"); empty for a line
// of the user's own.
std::string QuotePrefix(const std::string& line) {
    if (line.empty() || line[0] != '>') return {};
    const std::size_t end = line.find_first_not_of("> ");
    return line.substr(0, end == std::string::npos ? line.size() : end);
}

}  // namespace

std::vector<std::string> CutLongLine(const std::string& line, std::size_t limit) {
    if (line.size() <= limit || limit == 0) return {line};
    std::string prefix = QuotePrefix(line);
    // Marks that leave no room for text are not repeated.
    if (prefix.size() * 2 > limit) prefix.clear();
    std::vector<std::string> pieces;
    std::size_t at = 0;
    bool first = true;
    while (at < line.size()) {
        const std::string lead = first ? std::string() : prefix;
        const std::size_t room = limit - lead.size();
        std::size_t length = PieceLength(line, at, room);
        if (at + length < line.size()) {
            // After the last blank that fits, past the marks of the first piece; a blank
            // before '>' is passed over as in the reflow.
            const std::size_t lowest = first ? prefix.size() : 0;
            for (std::size_t k = length; k > lowest + 1; --k) {
                if (line[at + k - 1] == ' ' && line[at + k] != '>') {
                    length = k;
                    break;
                }
            }
        }
        pieces.push_back(lead + line.substr(at, length));
        at += length;
        first = false;
    }
    return pieces;
}

int TextWrapTarget::LineCount() const {
    int count = 1;
    for (std::size_t at = text_.find(kCrLf); at != std::string::npos;
         at = text_.find(kCrLf, at + 2)) {
        ++count;
    }
    return count;
}

int TextWrapTarget::LineFromPosition(int position) const {
    int line = 0;
    for (std::size_t at = text_.find(kCrLf);
         at != std::string::npos && static_cast<int>(at) + 2 <= position;
         at = text_.find(kCrLf, at + 2)) {
        ++line;
    }
    return line;
}

int TextWrapTarget::LineStart(int line) const {
    std::size_t start = 0;
    for (int i = 0; i < line; ++i) {
        const std::size_t at = text_.find(kCrLf, start);
        if (at == std::string::npos) return static_cast<int>(text_.size());
        start = at + 2;
    }
    return static_cast<int>(start);
}

int TextWrapTarget::LineLength(int line) const {
    const std::size_t start = static_cast<std::size_t>(LineStart(line));
    const std::size_t end = std::min(text_.find(kCrLf, start), text_.size());
    return static_cast<int>(end - start);
}

bool TextWrapTarget::IsBlankAt(int position) const {
    return position >= 0 && position < TextLength() && text_[position] == ' ';
}

bool TextWrapTarget::IsQuoteMarkAt(int position) const {
    return position >= 0 && position < TextLength() && text_[position] == '>';
}

void TextWrapTarget::InsertText(int position, const std::string& text) {
    // Built anew rather than with insert(), which g++ 12 at -O2 warns about wrongly.
    const std::size_t at = static_cast<std::size_t>(position);
    text_ = text_.substr(0, at) + text + text_.substr(at);
}

void TextWrapTarget::InsertLineBreak(int position) { InsertText(position, kCrLf); }

void TextWrapTarget::RemoveBreakAfter(int line) {
    const int at = LineStart(line) + LineLength(line);
    if (at < TextLength()) text_.erase(static_cast<std::size_t>(at), 2);
}

}  // namespace norvane
