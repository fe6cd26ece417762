// Reflow of the body editor; see reflow.h.
#include "ui/reflow.h"

#include <algorithm>

namespace norvane {

void WrapCurrentLine(WrapTarget& target) {
    int line = target.LineFromPosition(target.Caret());
    if (target.LineLength(line) < kWrapLineLimit) return;
    int caret = target.Caret();
    const int breakLength = target.BreakLength();
    target.SetRedraw(false);
    while (target.LineLength(line) >= kWrapLineLimit) {
        const int start = target.LineStart(line);
        // The last blank within the first 79 characters stays at the end of the first
        // part; a line with none there is broken hard after 79.
        int breakAt = kWrapBreakColumn;
        for (int k = kWrapBreakColumn - 1; k >= 1; --k) {
            if (target.IsBlankAt(start + k)) {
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
        if (remainder < target.LineCount() - 1 && target.LineLength(remainder + 1) > 0) {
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
