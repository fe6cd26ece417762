// The article viewer and the shared viewer font: units from the extent of "X", ranges that
// bring the whole text into view, painting from the paint rectangle, the keys, selection,
// find, and the text interface a screen reader reads.
#include "ui/article_viewer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "resources/news_menu.h"
#include "ui/platform/commands.h"
#include "ui/platform/screen_text.h"
#include "ui/platform/user_dialogs.h"

namespace norvane {

namespace {

// The face name a default description carries; FontFromDescription treats it like an empty name.
constexpr const char* kSystemFace = "System";

// Family bits of the stored pitch-and-family byte, and the Qt hints they stand for.
QFont::StyleHint HintOfFamily(int family) {
    switch (family) {
        case 1: return QFont::Serif;
        case 2: return QFont::SansSerif;
        case 3: return QFont::Monospace;
        case 4: return QFont::Cursive;
        case 5: return QFont::Decorative;
        default: return QFont::AnyStyle;
    }
}

// The way back from HintOfFamily. Two hints share family 3, so a TypeWriter font returns as
// Monospace, and hints without a family of their own become 0.
int FamilyOfHint(QFont::StyleHint hint) {
    switch (hint) {
        case QFont::Serif: return 1;
        case QFont::SansSerif: return 2;
        case QFont::Monospace:
        case QFont::TypeWriter: return 3;
        case QFont::Cursive: return 4;
        case QFont::Decorative: return 5;
        default: return 0;
    }
}

}  // namespace

// One record serves every viewer, made on first use. Callers get a reference, so a change through
// it is seen by all of them at their next paint or measure.
ViewerFonts& GetViewerFonts() {
    static ViewerFonts fonts;
    return fonts;
}

// Back to a record without fonts. InitViewerFonts must run again before the fixed-pitch font can
// be used, since nothing else fills its base.
void ResetViewerFonts() { GetViewerFonts() = ViewerFonts{}; }

// Start-up values, taken from the desktop. This needs the QApplication and must run before the
// settings are read, because it overwrites the colour and the font description. The viewer font is
// not built here; CreateViewerFont does that.
void InitViewerFonts() {
    ViewerFonts& fonts = GetViewerFonts();
    fonts.fixedBase = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fonts.fixedFont = fonts.fixedBase;
    // The value is there for whoever reads the setting, but the flag stays false, so painting goes
    // on asking the palette.
    GetSettings().viewerColour =
        ValueFromColour(QApplication::palette().color(QPalette::WindowText));
    GetSettings().viewerColourChosen = false;
    GetViewerFontState().fontDescription = FontDescription{};
}

namespace {

// Each step is a factor of 1.1. A 12-pixel font two steps up is 12 * 1.21 = 14.52, rounded to 15;
// one step down gives 10.9, so 11. Sizes stop at 4, below which repeated zooming out would head
// for nothing.
QFont Zoomed(QFont font, int steps) {
    if (steps == 0) return font;
    const double factor = std::pow(1.1, steps);
    // A QFont has its size either in pixels or in points, and the getter for the other kind
    // returns -1. The size is scaled in the kind it was set in.
    if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(4, static_cast<int>(std::lround(font.pixelSize() * factor))));
    } else if (font.pointSizeF() > 0) {
        font.setPointSizeF(std::max(4.0, font.pointSizeF() * factor));
    }
    return font;
}

}  // namespace

// Builds both shared fonts from their unscaled bases and the present zoom. Starting from the bases
// each time means that zooming in and out again ends at exactly the first size. Viewers already
// open must be measured and repainted afterwards, which is left to the caller.
void CreateViewerFont() {
    ViewerFonts& fonts = GetViewerFonts();
    const FontDescription& description = GetViewerFontState().fontDescription;
    // Nobody chose a font while the description is the one the program starts with: the
    // desktop's own font then, in the size the desktop reads at.
    const QFont base =
        description == FontDescription{} ? QApplication::font() : FontFromDescription(description);
    const int zoom = GetViewerFontState().zoom;
    fonts.viewerFont = Zoomed(base, zoom);
    fonts.fixedFont = Zoomed(fonts.fixedBase, zoom);
    fonts.hasViewerFont = true;
}

// The order matters: the zoom is stored, the fonts are built from it, and then the open viewers
// measure with the new fonts.
void ZoomViewers(int steps) {
    ViewerFontState& state = GetViewerFontState();
    // At either limit the zoom stays where it is; the fonts are then just built again in the same
    // size.
    state.zoom = std::clamp(state.zoom + steps, kZoomStepsOut, kZoomStepsIn);
    state.zoomChosen = true;
    CreateViewerFont();
    RefreshViewers();
}

// Zero is a deliberate choice as well, so the flag is set here as it is for a step.
void ResetViewerZoom() {
    GetViewerFontState().zoom = 0;
    GetViewerFontState().zoomChosen = true;
    CreateViewerFont();
    RefreshViewers();
}

// The fonts are shared, so a new size concerns the viewers in all windows. Each one is measured
// again, since its column count and ranges hang on the font, and then repainted.
void RefreshViewers() {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* viewer = qobject_cast<ArticleViewer*>(widget)) {
            viewer->UpdateScrollRanges(true);
            viewer->viewport()->update();
        }
    }
}

// A colour the user chose wins over the theme. Otherwise the palette is asked at each call, so
// after a theme change a repaint is all that is needed.
QColor ViewerTextColour(const QWidget* viewer) {
    const Settings& settings = GetSettings();
    if (settings.viewerColourChosen) return ColourFromValue(settings.viewerColour);
    return viewer->palette().color(QPalette::Text);
}

// The font for drawing and for measuring text in pixels. Scroll units come from the proportional
// font even while the fixed-pitch one paints. The result refers to the shared record, so the next
// CreateViewerFont changes it for whoever still holds the reference.
const QFont& PaintFont() {
    ViewerFonts& fonts = GetViewerFonts();
    if (GetViewerFontState().useFixedFont) return fonts.fixedFont;
    if (!fonts.hasViewerFont) CreateViewerFont();
    return fonts.viewerFont;
}

// Fields that are empty or zero leave the system font's own value standing. The sign of the height
// decides its meaning: -13 is a 13-pixel font, 20 is a font whose whole line fits in 20 pixels,
// and 0 keeps the system's size.
QFont FontFromDescription(const FontDescription& d) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // "System" names the system's own font; there is no face of that name here.
    if (!d.faceName.empty() && d.faceName != kSystemFace) {
        font.setFamily(ScreenText(d.faceName));
    }
    // The upper four bits hold the family, the lowest two the pitch: 0x31 is family 3 with pitch
    // 1, a fixed-pitch font.
    const int family = (d.pitchAndFamily >> 4) & 0x0F;
    const bool fixedPitch = (d.pitchAndFamily & 0x03) == 1;
    // Fixed pitch outranks the family, since columns have to line up whatever style was asked for.
    if (fixedPitch) {
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    } else if (family != 0) {
        font.setStyleHint(HintOfFamily(family));
    }
    if (d.height < 0) {
        font.setPixelSize(-d.height);
    } else if (d.height > 0) {
        // A positive height is the character cell: the largest size whose cell fits.
        int size = d.height;
        // Starts with the cell height as the font size. The line height of a font is usually
        // larger than that, so the size goes down pixel by pixel until the line fits, or stops at
        // 1.
        font.setPixelSize(size);
        while (size > 1 && QFontMetrics(font).height() > d.height) font.setPixelSize(--size);
    }
    if (d.weight > 0) {
        // Held to 100 to 900, the span from thin to black in Qt's weights.
        font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(d.weight, 100, 900)));
    }
    font.setItalic(d.italic != 0);
    font.setUnderline(d.underline != 0);
    font.setStrikeOut(d.strikeOut != 0);
    return font;
}

// The reverse of FontFromDescription. Heights come out negative, as character sizes, so a
// description with a positive cell height does not return in the same form.
FontDescription DescriptionFromFont(const QFont& font) {
    FontDescription d;
    int pixels = font.pixelSize();
    // A font set in points reports -1 here; QFontInfo then tells the size it really gets on this
    // screen.
    if (pixels <= 0) pixels = QFontInfo(font).pixelSize();
    // At least 1, because a height of 0 would be read back as "keep the system's size".
    d.height = static_cast<int16_t>(-std::max(1, pixels));
    d.weight = static_cast<int16_t>(font.weight());
    d.italic = font.italic() ? 1 : 0;
    d.underline = font.underline() ? 1 : 0;
    d.strikeOut = font.strikeOut() ? 1 : 0;
    // Taken from the font actually matched and not from the request, which may have asked for
    // fixed pitch in vain.
    const bool fixedPitch = QFontInfo(font).fixedPitch();
    // Pitch 1 is fixed and 2 variable. A fixed font with the Monospace hint gives 1 | (3 << 4) =
    // 0x31.
    d.pitchAndFamily =
        static_cast<uint8_t>((fixedPitch ? 1 : 2) | (FamilyOfHint(font.styleHint()) << 4));
    std::string face = BytesFromScreen(font.family());
    // The limit counts bytes, after the conversion from screen text, and not characters.
    if (face.size() > 31) face.resize(31);
    d.faceName = face;
    return d;
}

// The lowest byte is red: 0x00123456 gives red 0x56, green 0x34 and blue 0x12. The top byte is
// ignored.
QColor ColourFromValue(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

// Packs the colour the same way round. Transparency is not kept.
int32_t ValueFromColour(const QColor& colour) {
    return static_cast<int32_t>(static_cast<uint32_t>(colour.red()) |
                                (static_cast<uint32_t>(colour.green()) << 8) |
                                (static_cast<uint32_t>(colour.blue()) << 16));
}

namespace {

// What a screen reader sees of a viewer: read-only text with a caret and a selection.
class ViewerAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The role says editable text; state() below adds that it is read-only.
    explicit ViewerAccessible(ArticleViewer* viewer)
        : QAccessibleWidget(viewer, QAccessible::EditableText) {}

    // Qt finds the text functions through this cast; without it the viewer would look like a
    // widget with no text. The explicit static_cast is needed because the second base sits at
    // another address in the object, and a void pointer cannot correct that later.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        // The value is the entire article. Other kinds, such as the name, come from the widget's
        // own accessible properties.
        if (kind == QAccessible::Value) return Viewer()->WholeText();
        return QAccessibleWidget::text(kind);
    }

    // There is at most one selection, index 0; for another index or none selected both ends are 0.
    // The caret stands before the anchor after selecting backwards, so the ends are put in order.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        const ArticleViewer* v = Viewer();
        if (index != 0 || !v->HasSelection()) return;
        *start = v->OffsetOf(std::min(v->Anchor(), v->Caret()));
        *end = v->OffsetOf(std::max(v->Anchor(), v->Caret()));
    }
    int selectionCount() const override { return Viewer()->HasSelection() ? 1 : 0; }
    // With room for just one selection, adding one replaces what was selected.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { Viewer()->ClearSelection(); }
    // The start becomes the anchor and the end the caret, so cursorPosition() afterwards returns
    // the end.
    void setSelection(int, int start, int end) override {
        Viewer()->Select(Viewer()->PositionOfOffset(start), Viewer()->PositionOfOffset(end));
    }
    int cursorPosition() const override { return Viewer()->OffsetOf(Viewer()->Caret()); }
    // A caret without a selection is an anchor and a caret in the same place.
    void setCursorPosition(int position) override {
        const TextPosition at = Viewer()->PositionOfOffset(position);
        Viewer()->Select(at, at);
        Viewer()->EnsureVisible(at);
    }
    // A negative end means up to the end of the text. Both ends are forced into the text and into
    // order, so a range outside it gives an empty string.
    QString text(int start, int end) const override {
        const QString whole = Viewer()->WholeText();
        start = std::clamp(start, 0, static_cast<int>(whole.size()));
        end = end < 0 ? static_cast<int>(whole.size())
                      : std::clamp(end, start, static_cast<int>(whole.size()));
        return whole.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(Viewer()->WholeText().size()); }
    QRect characterRect(int offset) const override {
        const QRect local = Viewer()->CharacterRect(Viewer()->PositionOfOffset(offset));
        // Screen readers work in screen coordinates, the viewer in those of its viewport.
        return QRect(Viewer()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = Viewer()->viewport()->mapFromGlobal(point);
        // PositionAt would move a point outside to the nearest character, so such points are
        // turned away first.
        if (!Viewer()->viewport()->rect().contains(local)) return -1;
        return Viewer()->OffsetOf(Viewer()->PositionAt(local));
    }
    void scrollToSubstring(int start, int end) override {
        // The end goes first, so that when the range is larger than the window its start is what
        // stays in view.
        Viewer()->EnsureVisible(Viewer()->PositionOfOffset(end));
        Viewer()->EnsureVisible(Viewer()->PositionOfOffset(start));
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    // The factory creates this object for article viewers alone, which is what makes the cast
    // valid.
    ArticleViewer* Viewer() const { return static_cast<ArticleViewer*>(widget()); }
};

// Qt asks with a class name and an object. A null result means "not mine" and leaves the widget to
// other factories.
QAccessibleInterface* ViewerAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(ArticleViewer::staticMetaObject.className()) &&
        object != nullptr && object->isWidgetType()) {
        return new ViewerAccessible(static_cast<ArticleViewer*>(object));
    }
    return nullptr;
}

// Letters, digits and the underscore; a hyphen or an apostrophe ends a word for the double click.
bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

// Each viewer calls this when it is made, but the factory may be registered just once for the
// program.
void InstallViewerAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(ViewerAccessibleFactory);
}

// The id goes out with each notification, so the parent can tell its children apart.
ArticleViewer::ArticleViewer(QWidget* parent, int id) : QAbstractScrollArea(parent), id_(id) {
    InstallViewerAccessibility();
    setAccessibleName(QStringLiteral("Article"));
    setFocusPolicy(Qt::StrongFocus);
    // Bars that came and went would change the viewport's size, and with it the ranges that decide
    // whether they are needed.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The background is filled by Qt in the palette's Base colour; paintEvent adds nothing but
    // text and selection bands.
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
}

// The list stays the caller's: the viewer keeps the pointer and reads the lines at each paint, so
// the list has to live as long as it is shown. After changing its contents the caller comes here
// again, since rows and widths are measured here.
void ArticleViewer::SetLines(TextList* lines) {
    shownLines_ = lines;
    // Positions point into the old text and could lie outside the new one.
    anchor_ = caret_ = TextPosition{};
    dragging_ = false;
    // A new text starts at its top left, whatever part of the last one was in view.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
    UpdateScrollRanges(true);
    AnnounceText();
}

// Empties the caller's list itself and stays connected to it, so refilling that list and calling
// SetLines shows it again. Without a list there is just the caret to reset.
void ArticleViewer::ClearLines() {
    if (shownLines_) shownLines_->Clear();
    anchor_ = caret_ = TextPosition{};
    viewport()->update();
    AnnounceText();
}

int ArticleViewer::LineCount() const {
    return shownLines_ ? static_cast<int>(shownLines_->Count()) : 0;
}

QString ArticleViewer::LineText(int line) const {
    // A line outside the text reads as empty, so callers working from a stale position need no
    // check of their own.
    if (line < 0 || line >= LineCount()) return {};
    // Columns throughout the viewer count the characters of this converted text, not the bytes
    // stored in the list.
    return ScreenText(shownLines_->At(static_cast<std::size_t>(line)));
}

// Lines are joined by a single newline with none after the last. OffsetOf and PositionOfOffset
// count in the same way, so all three have to change together.
QString ArticleViewer::WholeText() const {
    QStringList lines;
    if (shownLines_) {
        for (const std::string& line : shownLines_->Lines()) lines << ScreenText(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// Takes the first line from its column on, the last up to its column and those between whole. With
// "second line", "" and "fourth" selected from (1,3) to (3,2), the pieces are "ond line", "" and
// "fo"; joining them gives the empty line its break.
QString ArticleViewer::SelectedText() const {
    if (!HasSelection()) return {};
    // The caret may stand before the anchor, so the two are ordered first.
    const TextPosition from = std::min(anchor_, caret_);
    const TextPosition to = std::max(anchor_, caret_);
    QStringList pieces;
    for (int line = from.line; line <= to.line; ++line) {
        const QString text = LineText(line);
        const int begin = line == from.line ? from.column : 0;
        const int end = line == to.line ? to.column : static_cast<int>(text.size());
        // A column beyond the end of the line gives an empty piece and not a negative length,
        // which mid() would take as "to the end".
        pieces << text.mid(begin, std::max(0, end - begin));
    }
    return pieces.join(QLatin1Char('\n'));
}

QString ArticleViewer::CopyText() const { return HasSelection() ? SelectedText() : WholeText(); }

// Adds up the lines before the position, each with one for its newline, and then the column. With
// lines of 14 and 0 characters, (2,3) is 15 + 1 + 3 = 19.
int ArticleViewer::OffsetOf(TextPosition position) const {
    int offset = 0;
    const int last = std::min(position.line, LineCount());
    for (int line = 0; line < last; ++line) offset += static_cast<int>(LineText(line).size()) + 1;
    return offset + position.column;
}

// Takes whole lines off the offset until the rest falls inside one. With lines of 14 and 0
// characters, 16 becomes 1 after the first line and 0 after the second, so it is (2,0).
TextPosition ArticleViewer::PositionOfOffset(int offset) const {
    const int count = LineCount();
    if (count == 0) return {};
    offset = std::max(0, offset);
    for (int line = 0; line < count; ++line) {
        const int length = static_cast<int>(LineText(line).size());
        // An offset equal to the length is the place before the newline, which still belongs to
        // this line.
        if (offset <= length) return {line, offset};
        offset -= length + 1;
    }
    // Beyond the text the answer is its very end.
    return {count - 1, static_cast<int>(LineText(count - 1).size())};
}

// Takes the positions as they are; keeping them inside the text is up to the caller. The anchor
// stays put when the selection is later extended, the caret is the end that moves.
void ArticleViewer::Select(TextPosition anchor, TextPosition caret) {
    anchor_ = anchor;
    caret_ = caret;
    SelectionChanged(true);
}

void ArticleViewer::SelectAll() {
    const int count = LineCount();
    if (count == 0) return;
    // The caret lands at the end of the text. The view does not scroll there.
    Select({0, 0}, {count - 1, static_cast<int>(LineText(count - 1).size())});
}

void ArticleViewer::ClearSelection() {
    // The caret keeps its place; with the anchor on it nothing is selected.
    anchor_ = caret_;
    SelectionChanged(false);
}

// Selection changes made by keys, mouse, search and screen reader end here: repaint, offer the
// text to the primary selection, tell assistive software. offerPrimary is false while a drag is
// still under way, so the selection is not copied at each mouse move.
void ArticleViewer::SelectionChanged(bool offerPrimary) {
    viewport()->update();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An empty selection leaves the primary selection as it is, so a mere click does not wipe what
    // was marked before.
    if (offerPrimary && HasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(SelectedText(), QClipboard::Selection);
    }
    // Finding the offsets walks through all lines up to the caret, work worth doing only if
    // someone listens.
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent cursor(this, OffsetOf(caret_));
        QAccessible::updateAccessibility(&cursor);
        const int from = OffsetOf(std::min(anchor_, caret_));
        const int to = OffsetOf(std::max(anchor_, caret_));
        QAccessibleTextSelectionEvent selection(this, from, to);
        QAccessible::updateAccessibility(&selection);
    }
}

void ArticleViewer::AnnounceText() {
    if (!QAccessible::isActive()) return;
    // A new item in the viewer is a change of its whole text, which a screen reader reads.
    const QString text = WholeText();
    // The event names the text removed and the text put in its place. The old one can no longer be
    // read from the list by now, so announcedText_ keeps what was told last.
    QAccessibleTextUpdateEvent update(this, 0, announcedText_, text);
    QAccessible::updateAccessibility(&update);
    announcedText_ = text;
}

// Searches the joined text without regard to case and selects the match. False means an empty
// search text, no lines or no match, and then selection and view are unchanged.
bool ArticleViewer::FindNext(const QString& text) {
    if (text.isEmpty() || LineCount() == 0) return false;
    // Starting at the end of the selection, which is the last match, makes repeated calls walk
    // from match to match.
    TextPosition start = std::max(anchor_, caret_);
    const int top = VerticalPosition();
    if (!HasSelection() && (caret_.line < top || caret_.line >= top + std::max(1, PageRows()))) {
        start = {top, 0};  // from what the reader looks at, not from where the caret was left
    }
    const QString whole = WholeText();
    qsizetype found = whole.indexOf(text, OffsetOf(start), Qt::CaseInsensitive);
    // Nothing further down: the search goes once more from the very top, so it can also return to
    // the match already selected.
    if (found < 0) found = whole.indexOf(text, 0, Qt::CaseInsensitive);
    if (found < 0) return false;
    const TextPosition from = PositionOfOffset(static_cast<int>(found));
    const TextPosition to = PositionOfOffset(static_cast<int>(found + text.size()));
    Select(from, to);
    // The end is brought into view first and the start last, so the start wins if both do not fit.
    EnsureVisible(to);
    EnsureVisible(from);
    return true;
}

// The viewport x at which each line begins: half a unit of margin, moved left by the scrolled
// columns. With a unit of 10 and column 3 in front it is 5 - 30 = -25. Painting and hit testing
// both use it and so agree.
int ArticleViewer::X0() const { return unitWidth_ / 2 - unitWidth_ * HorizontalPosition(); }

TextPosition ArticleViewer::PositionAt(QPoint point) const {
    const int count = LineCount();
    if (count == 0) return {};
    // Plain division would round -1 / 16 to row 0. This form counts upwards from the top edge:
    // with rows of 16 pixels, y from -1 to -16 is row -1 and -17 is row -2. A drag above the
    // window thus reaches lines further up.
    const int row = point.y() >= 0 ? point.y() / unitHeight_ : -1 - (-point.y() - 1) / unitHeight_;
    // Points above or below the text go to its first or last line, so a drag may leave the text.
    const int line = std::clamp(row + VerticalPosition(), 0, count - 1);
    const QString text = LineText(line);
    const QFontMetrics metrics(PaintFont());
    const int x = point.x() - X0();
    int before = 0;
    for (int i = 0; i < text.size(); ++i) {
        // Measures the text up to and including this character in one piece, as it is drawn, and
        // does not add up single widths, which kerning would make wrong.
        const int after = metrics.horizontalAdvance(text.left(i + 1));
        // The middle of the character is the border. If it spans 10 to 18, an x of 13 is before it
        // and 14 already after it.
        if (x < (before + after) / 2) return {line, i};
        before = after;
    }
    return {line, static_cast<int>(text.size())};
}

// The strict counterpart of PositionAt, used for clicks: it answers -1 for the margin, the space
// right of the text and the area below the last line. An empty line has no width, so it can not be
// hit.
int ArticleViewer::LineUnder(QPoint point) const {
    if (point.y() < 0) return -1;
    const int line = point.y() / unitHeight_ + VerticalPosition();
    if (line >= LineCount()) return -1;
    const int x = point.x() - X0();
    const QFontMetrics metrics(PaintFont());
    if (x < 0 || x >= metrics.horizontalAdvance(LineText(line))) return -1;
    return line;
}

QRect ArticleViewer::CharacterRect(TextPosition position) const {
    const QString text = LineText(position.line);
    const QFontMetrics metrics(PaintFont());
    const int left = metrics.horizontalAdvance(text.left(position.column));
    // At the end of a line there is no character; a space's width stands in, so caret and empty
    // lines still have a box.
    const int width = position.column < text.size()
                          ? metrics.horizontalAdvance(text.mid(position.column, 1))
                          : metrics.horizontalAdvance(QLatin1Char(' '));
    return QRect(X0() + left, unitHeight_ * (position.line - VerticalPosition()), width,
                 unitHeight_);
}

// Scrolls as little as possible: a position already in view moves nothing.
void ArticleViewer::EnsureVisible(TextPosition position) {
    QScrollBar* v = verticalScrollBar();
    const int rows = std::max(1, PageRows());
    if (position.line < v->value()) {
        v->setValue(position.line);
    } else if (position.line >= v->value() + rows) {
        v->setValue(position.line - rows + 1);
    }
    QScrollBar* h = horizontalScrollBar();
    const QFontMetrics metrics(PaintFont());
    // A column here is a scroll unit, the width of an "X", and not a character. The text before
    // the position is therefore measured and divided.
    const int column =
        metrics.horizontalAdvance(LineText(position.line).left(position.column)) / unitWidth_;
    const int columns = std::max(2, PageColumns());
    if (column < h->value()) {
        h->setValue(column);
    } else if (column >= h->value() + columns - 1) {
        // Leaves a spare unit at the right, for the half-unit margin and the character itself.
        // With 40 columns showing from 0, unit 50 scrolls to 12 and stands 38 from the left. The
        // minimum of 2 above keeps this sum sensible in a tiny window.
        h->setValue(column - columns + 2);
    }
}

int ArticleViewer::PageColumns() const { return viewport()->width() / std::max(1, unitWidth_); }
// Counts full rows only. A row cut off at the bottom is painted, but paging does not count it as
// read.
int ArticleViewer::PageRows() const { return viewport()->height() / std::max(1, unitHeight_); }

int ArticleViewer::HorizontalRange() const { return horizontalScrollBar()->maximum(); }
int ArticleViewer::VerticalRange() const { return verticalScrollBar()->maximum(); }
int ArticleViewer::HorizontalPosition() const { return horizontalScrollBar()->value(); }
int ArticleViewer::VerticalPosition() const { return verticalScrollBar()->value(); }

// Values outside the range are cut to it by the scroll bars.
void ArticleViewer::ScrollTo(int column, int line) {
    horizontalScrollBar()->setValue(column);
    verticalScrollBar()->setValue(line);
}

// Sets units, page steps and ranges. With measure the widest line is looked for as well, which
// reads the whole text; that is needed when text or font has changed. Without it the last
// measurement is used again, enough when just the window has a new size.
void ArticleViewer::UpdateScrollRanges(bool measure) {
    if (!GetViewerFonts().hasViewerFont) CreateViewerFont();
    // The units come from the proportional font even when the fixed-pitch one is used for
    // painting.
    const QFontMetrics units(GetViewerFonts().viewerFont);
    // At least 1, because the units are divided by here and in the hit testing.
    unitWidth_ = std::max(1, units.horizontalAdvance(QLatin1Char('X')));
    unitHeight_ = std::max(1, units.height());
    if (measure && shownLines_) {
        const QFontMetrics metrics(PaintFont());
        int widest = 0;
        for (const std::string& line : shownLines_->Lines()) {
            if (!line.empty()) widest = std::max(widest, metrics.horizontalAdvance(ScreenText(line)));
        }
        // Rounds up: a widest line of 101 pixels with a unit of 10 takes 11 columns.
        textColumns_ = (widest + unitWidth_ - 1) / unitWidth_;
        textRows_ = static_cast<int>(shownLines_->Count());
    }
    // The ranges reach far enough that the last line and the right end of the widest line
    // can be brought fully into view (the text starts half a unit in from the left).
    const int pageRows = PageRows();
    const int vertical = std::max(0, textRows_ - pageRows);
    // How many pixels the text sticks out to the right. Twenty columns of 10 pixels in a 150-pixel
    // viewport give 200 + 5 - 150 = 55, which rounds up to a range of 6 columns.
    const int overhang = textColumns_ * unitWidth_ + unitWidth_ / 2 - viewport()->width();
    const int horizontal = overhang <= 0 ? 0 : (overhang + unitWidth_ - 1) / unitWidth_;
    // If the range has shrunk below the present position, the scroll bar moves the position back
    // into it.
    horizontalScrollBar()->setRange(0, horizontal);
    horizontalScrollBar()->setPageStep(std::max(1, PageColumns()));
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, vertical);
    verticalScrollBar()->setPageStep(std::max(1, pageRows));
    verticalScrollBar()->setSingleStep(1);
}

void ArticleViewer::ChooseViewerFont() {
    Settings& settings = GetSettings();
    FontRequest request;
    request.owner = this;
    request.font = GetViewerFontState().fontDescription;
    // The colour now on screen is both what the dialog offers and what its answer is compared with
    // below.
    const int32_t shown = ValueFromColour(ViewerTextColour(this));
    request.colour = shown;
    // The dialog writes its answer into the request. On Cancel nothing has been stored yet, so
    // returning here leaves font and colour as they were.
    if (!GetUserDialogs().ChooseFont(request)) return;
    GetViewerFontState().fontDescription = request.font;
    CreateViewerFont();
    // Confirming the colour the palette gives is no choice: it keeps following the desktop.
    if (settings.viewerColourChosen || request.colour != shown) {
        settings.viewerColour = request.colour;
        settings.viewerColourChosen = true;
    }
    // A new font alters units and line widths, so measuring has to come after CreateViewerFont.
    UpdateScrollRanges(true);
    viewport()->update();
}

void ArticleViewer::paintEvent(QPaintEvent* event) {
    if (!shownLines_) return;
    QPainter painter(viewport());
    painter.setFont(PaintFont());
    const QColor textColour = ViewerTextColour(viewport());
    painter.setPen(textColour);
    const QFontMetrics metrics(painter.font());
    // Only lines touching the area to be repainted are drawn, which keeps long articles quick.
    const QRect area = event->rect();
    const int vpos = VerticalPosition();
    const int count = static_cast<int>(shownLines_->Count());
    const int first = std::max(0, area.top() / unitHeight_) + vpos;
    // Rounds up so that a line cut off at the bottom is drawn too: 40 pixels from the top with
    // rows of 16 reach (40 + 15) / 16 = 3, so rows 0 to 3. An empty list gives -1 and the loop
    // does not run.
    const int last =
        std::min(count - 1, (area.top() + area.height() + unitHeight_ - 1) / unitHeight_ + vpos);
    const int x = X0();
    const TextPosition from = std::min(anchor_, caret_);
    const TextPosition to = std::max(anchor_, caret_);
    const QPalette& palette = viewport()->palette();
    for (int line = first; line <= last; ++line) {
        const std::string& bytes = shownLines_->At(static_cast<std::size_t>(line));
        const int y = unitHeight_ * (line - vpos);
        const QString text = bytes.empty() ? QString() : ScreenText(bytes);
        // drawText wants the baseline, which lies the font's ascent below the top of the row.
        if (!text.isEmpty()) painter.drawText(x, y + metrics.ascent(), text);
        if (!HasSelection() || line < from.line || line > to.line) continue;
        const int begin = line == from.line ? from.column : 0;
        const int end = line == to.line ? to.column : static_cast<int>(text.size());
        const int left = x + metrics.horizontalAdvance(text.left(begin));
        int right = x + metrics.horizontalAdvance(text.left(end));
        // A selected line end shows as a space's width, so empty lines show they are taken.
        if (line < to.line) right += metrics.horizontalAdvance(QLatin1Char(' '));
        // The selection ends at column 0 of this line, so there is nothing to mark.
        if (right <= left) continue;
        const QRect band(left, y, right - left, unitHeight_);
        painter.fillRect(band, palette.color(QPalette::Highlight));
        if (text.isEmpty()) continue;
        // The band has covered the text, so the whole line is drawn once more in the highlight's
        // text colour, clipped to the band. Drawing just the selected part could shift its letters
        // against the rest. restore() brings pen and clip back for the next line.
        painter.save();
        painter.setClipRect(band);
        painter.setPen(palette.color(QPalette::HighlightedText));
        painter.drawText(x, y + metrics.ascent(), text);
        painter.restore();
    }
}

void ArticleViewer::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new window size changes the page but no line width, so the text is not measured again.
    UpdateScrollRanges(false);
}

void ArticleViewer::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
            // The colours are read from the palette while painting, so repainting is enough.
            viewport()->update();
            break;
        case QEvent::ApplicationFontChange:
            // The desktop's font changed: the viewers follow unless a font was chosen.
            if (GetViewerFontState().fontDescription == FontDescription{}) {
                CreateViewerFont();
                UpdateScrollRanges(true);
                viewport()->update();
            }
            break;
        default:
            break;
    }
}

// Repaints the viewport instead of moving its pixels; paintEvent takes the new position from the
// scroll bars.
void ArticleViewer::scrollContentsBy(int, int) { viewport()->update(); }

// Moves the caret for a key pressed with Shift while the anchor stays, so the selection grows or
// shrinks. The result tells whether the key was one of the six it handles; others, such as
// Shift+Space, go on to the ordinary keys.
bool ArticleViewer::MoveCaret(int key, bool control) {
    const int count = LineCount();
    if (count == 0) {
        // With no text the same six keys still count as handled, so they do not fall through and
        // scroll.
        return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
               key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End;
    }
    TextPosition at = caret_;
    // Select stores positions unchecked and the list may have changed since, so line and column
    // are brought inside the text first.
    at.line = std::clamp(at.line, 0, count - 1);
    const auto length = [this](int line) { return static_cast<int>(LineText(line).size()); };
    at.column = std::clamp(at.column, 0, length(at.line));
    const int top = VerticalPosition();
    if (!HasSelection() && (at.line < top || at.line >= top + std::max(1, PageRows()))) {
        at = {top, 0};  // a selection starts where the reader looks
        anchor_ = at;
    }
    switch (key) {
        case Qt::Key_Left:
            // At the start of a line the step goes to the end of the line before, and Right below
            // does the reverse. The line break thus counts as one character, as it does in the
            // offsets.
            if (at.column > 0) {
                --at.column;
            } else if (at.line > 0) {
                --at.line;
                at.column = length(at.line);
            }
            break;
        case Qt::Key_Right:
            if (at.column < length(at.line)) {
                ++at.column;
            } else if (at.line < count - 1) {
                ++at.line;
                at.column = 0;
            }
            break;
        case Qt::Key_Up:
            if (at.line > 0) {
                --at.line;
                // On a shorter line the column moves to its end. The former column is not
                // remembered for the next longer line.
                at.column = std::min(at.column, length(at.line));
            } else {
                // On the first line Up goes to its start, and Down on the last line to its end, so
                // the outermost characters can be taken too.
                at.column = 0;
            }
            break;
        case Qt::Key_Down:
            if (at.line < count - 1) {
                ++at.line;
                at.column = std::min(at.column, length(at.line));
            } else {
                at.column = length(at.line);
            }
            break;
        case Qt::Key_Home:
            at = control ? TextPosition{} : TextPosition{at.line, 0};
            break;
        case Qt::Key_End:
            at.line = control ? count - 1 : at.line;
            at.column = length(at.line);
            break;
        default:
            return false;
    }
    caret_ = at;
    EnsureVisible(caret_);
    SelectionChanged(true);
    return true;
}

// Tries the shortcuts first, then selecting with Shift, and last the plain keys that scroll or
// page. The event counts as accepted from the start; just the default branch takes that back.
void ArticleViewer::keyPressEvent(QKeyEvent* event) {
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = (modifiers & Qt::ControlModifier) != 0;
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    const int key = event->key();
    const auto pageUp = [&] {
        // A part page at the top still scrolls. The previous item is asked for only by a press
        // that finds the text at its very top, so the reader misses nothing.
        if (v->value() > 0) {
            v->setValue(v->value() - std::max(1, PageRows()));
        } else {
            NotifyParent(this, id_, kViewerPreviousItem);
        }
    };
    const auto pageDown = [&] {
        if (v->value() < v->maximum()) {
            // The scroll bar cuts the sum at its maximum: from 60 with a page of 30 and a maximum
            // of 70 it stops at 70, and the next press asks for the next item.
            v->setValue(v->value() + std::max(1, PageRows()));
        } else {
            NotifyParent(this, id_, kViewerNextItem);
        }
    };
    event->accept();
    if (event->matches(QKeySequence::Copy)) {
        // The window's Copy, so that the key and Edit > Copy do the same.
        if (!RouteCommand(this, kCmdCopy)) QGuiApplication::clipboard()->setText(CopyText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    // On many keyboards plus is Shift with the equals key, so the key without Shift is taken as
    // well. This stands before the Shift branch, as plus may arrive with Shift held.
    if (control && (key == Qt::Key_Plus || key == Qt::Key_Equal)) {
        ZoomViewers(1);
        return;
    }
    if (control && key == Qt::Key_Minus) {
        ZoomViewers(-1);
        return;
    }
    if (control && key == Qt::Key_0) {
        ResetViewerZoom();
        return;
    }
    // Compares the typed character and not the key: some layouts have the slash on a digit key
    // with Shift.
    if (!control && event->text() == QLatin1String("/")) {
        RouteCommand(this, kCmdFind);
        return;
    }
    if (shift && MoveCaret(key, control)) return;
    switch (key) {
        case Qt::Key_PageUp:
            pageUp();
            break;
        case Qt::Key_PageDown:
            pageDown();
            break;
        case Qt::Key_Space:
            if (shift) {
                pageUp();
            } else {
                pageDown();
            }
            break;
        case Qt::Key_Escape:
        case Qt::Key_Backspace:
            // Back to the lists, as F9 (View/list) goes there.
            RouteCommand(this, kKeyF9);
            break;
        case Qt::Key_Home:
            if (control) {
                v->setValue(0);
            } else {
                h->setValue(0);
            }
            break;
        case Qt::Key_End:
            if (control) {
                v->setValue(v->maximum());
            } else {
                h->setValue(h->maximum());
            }
            break;
        case Qt::Key_Left: h->setValue(h->value() - 1); break;
        case Qt::Key_Right: h->setValue(h->value() + 1); break;
        case Qt::Key_Up: v->setValue(v->value() - 1); break;
        case Qt::Key_Down: v->setValue(v->value() + 1); break;
        default:
            // Must come before the base class call, so that a key nobody here uses can travel on
            // to the parent widget.
            event->ignore();
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
}

void ArticleViewer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const TextPosition at = PositionAt(event->position().toPoint());
    // Remembered until the release, where a press with Shift does not count as a click. With Shift
    // the anchor stays and the selection reaches from it to the pointer.
    plainPress_ = (event->modifiers() & Qt::ShiftModifier) == 0;
    if (plainPress_) anchor_ = at;
    caret_ = at;
    dragging_ = true;
    // The primary selection waits for the release, when the selection is final.
    SelectionChanged(false);
    event->accept();
}

void ArticleViewer::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || (event->buttons() & Qt::LeftButton) == 0) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    caret_ = PositionAt(event->position().toPoint());
    // PositionAt gives lines beyond the window for a pointer outside it, so this call makes the
    // text scroll along with the drag.
    EnsureVisible(caret_);
    SelectionChanged(false);
    event->accept();
}

void ArticleViewer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    caret_ = PositionAt(event->position().toPoint());
    // The drag is over, so now the selected text is offered to the primary selection.
    SelectionChanged(true);
    event->accept();
    // A press and release without a drag is a click on the line (an attachment line saves
    // its attachment); a drag selects and clicks nothing.
    if (plainPress_ && !HasSelection()) {
        // LineUnder and not PositionAt, which would turn a click on blank space into one on the
        // nearest line.
        const int line = LineUnder(event->position().toPoint());
        if (line >= 0) {
            // Stored before the parent is told, because the notification carries an id and a code
            // but no line number.
            clickedLine_ = line;
            NotifyParent(this, id_, kViewerLineClicked);
        }
    }
}

void ArticleViewer::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // A double click takes the word under the pointer.
    const TextPosition at = PositionAt(event->position().toPoint());
    const QString text = LineText(at.line);
    // From here begin runs left and end runs right while they pass word characters. In "first
    // line" column 7 spreads to 6 and 10, which is "line". Between two other characters neither
    // moves, and the selection is empty.
    int begin = std::min(at.column, static_cast<int>(text.size()));
    int end = begin;
    while (begin > 0 && IsWordCharacter(text[begin - 1])) --begin;
    while (end < text.size() && IsWordCharacter(text[end])) ++end;
    // The release that follows then finds no drag: it neither moves the caret off the word nor
    // reports a click.
    dragging_ = false;
    Select({at.line, begin}, {at.line, end});
    event->accept();
}

}  // namespace norvane
