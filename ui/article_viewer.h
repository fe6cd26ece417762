// The article viewer: text lines in the shared viewer font and colour, scrolled by lines and
// columns; Page Down at the bottom and Page Up at the top ask the parent for the next and the
// previous item. Text can be selected, copied and searched, and a screen reader reads it.
// Also the one viewer font the viewers share.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QString>

#include "core/text_list.h"
#include "core/viewer_font.h"

namespace norvane {

// Codes the viewer sends its parent.
inline constexpr int kViewerNextItem = 1001;      // Page Down at the bottom
inline constexpr int kViewerPreviousItem = 1002;  // Page Up at the top
inline constexpr int kViewerLineClicked = 1003;   // a plain click on a line's text: ClickedLine

// A place in the shown text: a line and a character offset in its screen text.
struct TextPosition {
    int line = 0;
    int column = 0;
    auto operator<=>(const TextPosition&) const = default;
};

class ArticleViewer : public QAbstractScrollArea {
    Q_OBJECT
public:
    ArticleViewer(QWidget* parent, int id);

    int Id() const { return id_; }
    // Shows a list (not owned) from its top-left corner.
    void SetLines(TextList* lines);
    // Empties the shown list (it stays shown) and repaints.
    void ClearLines();
    int LineCount() const;
    const TextList* ShownLines() const { return shownLines_; }

    // Recomputes the scroll units from "X" in the viewer font and the ranges; with measure,
    // the widest line and the line count are measured again first.
    void UpdateScrollRanges(bool measure);
    // The font dialog (offering the colour too); on OK the shared font and colour change.
    void ChooseViewerFont();

    int UnitWidth() const { return unitWidth_; }
    int UnitHeight() const { return unitHeight_; }
    int TextColumns() const { return textColumns_; }
    int TextRows() const { return textRows_; }
    int PageColumns() const;
    int PageRows() const;
    int HorizontalRange() const;
    int VerticalRange() const;
    int HorizontalPosition() const;
    int VerticalPosition() const;
    void ScrollTo(int column, int line);

    // The selection runs from the anchor to the caret; both are equal when nothing is selected.
    bool HasSelection() const { return anchor_ != caret_; }
    TextPosition Anchor() const { return anchor_; }
    TextPosition Caret() const { return caret_; }
    void Select(TextPosition anchor, TextPosition caret);
    void SelectAll();
    void ClearSelection();
    QString SelectedText() const;
    // Every line, joined by line feeds.
    QString WholeText() const;
    // What Copy takes: the selection, or the whole item when nothing is selected.
    QString CopyText() const;

    // Looks for text (ignoring case) after the selection or the caret, then from the top;
    // a match is selected and scrolled into view.
    bool FindNext(const QString& text);
    QString findText;  // what Find asked for last

    // The screen text of a line, and the place under a point of the viewport.
    QString LineText(int line) const;
    TextPosition PositionAt(QPoint point) const;
    // The line whose text is under a point of the viewport, or -1 (beside or below the text).
    int LineUnder(QPoint point) const;
    // The line of the last plain click (kViewerLineClicked).
    int ClickedLine() const { return clickedLine_; }
    // Offsets in WholeText and places, for the accessibility interface.
    int OffsetOf(TextPosition position) const;
    TextPosition PositionOfOffset(int offset) const;
    QRect CharacterRect(TextPosition position) const;  // in viewport coordinates
    void EnsureVisible(TextPosition position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Moves the caret for a Shift+key; false when the key does not move it.
    bool MoveCaret(int key, bool control);
    // The selection changed: repaint, offer it as the primary selection, tell a screen reader.
    void SelectionChanged(bool caretMoved);
    void AnnounceText();
    int X0() const;  // where column 0 of the text starts in the viewport

    int id_;
    TextList* shownLines_ = nullptr;
    int textColumns_ = 0;
    int textRows_ = 0;
    int unitWidth_ = 8;
    int unitHeight_ = 16;
    TextPosition anchor_;
    TextPosition caret_;
    bool dragging_ = false;
    bool plainPress_ = false;  // pressed without Shift: a click, unless it drags
    int clickedLine_ = -1;
    QString announcedText_;
};

// The text colour viewers paint with: the colour the user chose, else the palette's text.
QColor ViewerTextColour(const QWidget* viewer);
// Zooms every viewer's font by steps (0: back to the chosen size).
void ZoomViewers(int steps);
void ResetViewerZoom();
// Every viewer measures again and repaints (after a change of the shared font).
void RefreshViewers();
// Installs the accessibility interface of the viewers (once, before the first viewer is shown).
void InstallViewerAccessibility();

// The fonts made from the shared description; viewerColour stays in the settings record.
struct ViewerFonts {
    QFont viewerFont;
    bool hasViewerFont = false;
    QFont fixedFont;
    QFont fixedBase;  // the system's fixed-pitch font before zooming; the steps are
                      // ViewerFontState::zoom
};
ViewerFonts& GetViewerFonts();
void ResetViewerFonts();

// At start-up: the system's fixed-pitch font, the system's window-text colour, the default
// description. Needs the Qt application to exist.
void InitViewerFonts();
// Makes the viewer font anew from the description, zoomed; the description the program
// starts with stands for the desktop's own font.
void CreateViewerFont();
// The font the viewers paint with now (the fixed one while useFixedFont is set).
const QFont& PaintFont();

QFont FontFromDescription(const FontDescription& description);
FontDescription DescriptionFromFont(const QFont& font);
// Windows colour values (0x00BBGGRR) and Qt colours.
QColor ColourFromValue(int32_t value);
int32_t ValueFromColour(const QColor& colour);

}  // namespace norvane
