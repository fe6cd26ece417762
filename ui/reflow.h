// Reflow of the body editor while the user types: an overlong line is broken and the rest
// of its paragraph pulled up, quoted lines left as they are. The editor is seen through
// WrapTarget, so the rule runs the same over the Qt editor and over a plain text in tests.
// Also the cutting of a long line into the lines of the body file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace norvane {

// Lines of 80 characters or more are broken; the break falls within the first 79.
inline constexpr int kWrapLineLimit = 80;
inline constexpr int kWrapBreakColumn = 79;

// The edit control as the reflow sees it. Positions count characters from 0 over the whole
// text, line breaks included; a line break counts BreakLength() characters.
class WrapTarget {
public:
    virtual ~WrapTarget() = default;
    virtual int BreakLength() const = 0;
    virtual int TextLength() const = 0;
    virtual int LineCount() const = 0;
    virtual int LineFromPosition(int position) const = 0;
    virtual int LineStart(int line) const = 0;
    virtual int LineLength(int line) const = 0;
    // The character at position is a blank (space).
    virtual bool IsBlankAt(int position) const = 0;
    // The character at position is the quote mark '>'.
    virtual bool IsQuoteMarkAt(int position) const = 0;
    virtual void InsertText(int position, const std::string& text) = 0;
    virtual void InsertLineBreak(int position) = 0;
    // Joins line and line + 1 by removing the break between them.
    virtual void RemoveBreakAfter(int line) = 0;
    virtual int Caret() const = 0;
    virtual void SetCaret(int position) = 0;  // an empty selection at position
    virtual void SetRedraw(bool on) = 0;
};

// Breaks the line that holds the caret when it has 80 or more characters and reflows the
// rest of its paragraph; the caret keeps its place in the text. A quoted line (one that
// starts with '>') is never broken, joined to another or pulled into: it ends a paragraph
// as an empty line does.
void WrapCurrentLine(WrapTarget& target);

// A line as lines of at most limit bytes, none cut inside a UTF-8 sequence. The cut falls
// after the last blank that fits, where there is one; the pieces of a quoted line carry
// its quote marks, so a long quote stays a quote instead of leaving a scrap behind.
std::vector<std::string> CutLongLine(const std::string& line, std::size_t limit);

// A text with CR LF line breaks and a caret: the multi-line edit control's own model.
class TextWrapTarget : public WrapTarget {
public:
    explicit TextWrapTarget(std::string text = "", int caret = 0)
        : text_(std::move(text)), caret_(caret) {}

    const std::string& Text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

    int BreakLength() const override { return 2; }
    int TextLength() const override { return static_cast<int>(text_.size()); }
    int LineCount() const override;
    int LineFromPosition(int position) const override;
    int LineStart(int line) const override;
    int LineLength(int line) const override;
    bool IsBlankAt(int position) const override;
    bool IsQuoteMarkAt(int position) const override;
    void InsertText(int position, const std::string& text) override;
    void InsertLineBreak(int position) override;
    void RemoveBreakAfter(int line) override;
    int Caret() const override { return caret_; }
    void SetCaret(int position) override { caret_ = position; }
    void SetRedraw(bool on) override { redrawOff_ = !on; }
    bool RedrawOff() const { return redrawOff_; }

private:
    std::string text_;
    int caret_ = 0;
    bool redrawOff_ = false;
};

}  // namespace norvane
