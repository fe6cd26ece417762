// The article viewer: text lines in the shared viewer font and colour, scrolled by lines and
// columns; Page Down at the bottom and Page Up at the top ask the parent for the next and the
// previous item. Also the one viewer font the viewers share.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>

#include "core/text_list.h"
#include "core/viewer_font.h"

namespace norvane {

// Codes the viewer sends its parent.
inline constexpr int kViewerNextItem = 1001;      // Page Down at the bottom
inline constexpr int kViewerPreviousItem = 1002;  // Page Up at the top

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int id_;
    TextList* shownLines_ = nullptr;
    int textColumns_ = 0;
    int textRows_ = 0;
    int unitWidth_ = 8;
    int unitHeight_ = 16;
};

// The fonts made from the shared description; viewerColour stays in the settings record.
struct ViewerFonts {
    QFont viewerFont;
    bool hasViewerFont = false;
    QFont fixedFont;
};
ViewerFonts& GetViewerFonts();
void ResetViewerFonts();

// At start-up: the system's fixed-pitch font, the system's window-text colour, the default
// description. Needs the Qt application to exist.
void InitViewerFonts();
// Makes the viewer font anew from the description.
void CreateViewerFont();
// The font the viewers paint with now (the fixed one while useFixedFont is set).
const QFont& PaintFont();

QFont FontFromDescription(const FontDescription& description);
FontDescription DescriptionFromFont(const QFont& font);
// Windows colour values (0x00BBGGRR) and Qt colours.
QColor ColourFromValue(int32_t value);
int32_t ValueFromColour(const QColor& colour);

}  // namespace norvane
