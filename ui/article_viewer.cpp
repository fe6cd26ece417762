// The article viewer and the shared viewer font: units from the extent of "X", ranges that
// bring the whole text into view, painting from the paint rectangle, and the keys.
#include "ui/article_viewer.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "core/settings.h"
#include "ui/platform/commands.h"
#include "ui/platform/screen_text.h"
#include "ui/platform/user_dialogs.h"

namespace norvane {

namespace {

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

ViewerFonts& GetViewerFonts() {
    static ViewerFonts fonts;
    return fonts;
}

void ResetViewerFonts() { GetViewerFonts() = ViewerFonts{}; }

void InitViewerFonts() {
    ViewerFonts& fonts = GetViewerFonts();
    fonts.fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    GetSettings().viewerColour =
        ValueFromColour(QApplication::palette().color(QPalette::WindowText));
    GetViewerFontState().fontDescription = FontDescription{};
}

void CreateViewerFont() {
    ViewerFonts& fonts = GetViewerFonts();
    fonts.viewerFont = FontFromDescription(GetViewerFontState().fontDescription);
    fonts.hasViewerFont = true;
}

const QFont& PaintFont() {
    ViewerFonts& fonts = GetViewerFonts();
    if (GetViewerFontState().useFixedFont) return fonts.fixedFont;
    if (!fonts.hasViewerFont) CreateViewerFont();
    return fonts.viewerFont;
}

QFont FontFromDescription(const FontDescription& d) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // "System" names the system's own font; there is no face of that name here.
    if (!d.faceName.empty() && d.faceName != kSystemFace) {
        font.setFamily(ScreenText(d.faceName));
    }
    const int family = (d.pitchAndFamily >> 4) & 0x0F;
    const bool fixedPitch = (d.pitchAndFamily & 0x03) == 1;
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
        font.setPixelSize(size);
        while (size > 1 && QFontMetrics(font).height() > d.height) font.setPixelSize(--size);
    }
    if (d.weight > 0) {
        font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(d.weight, 100, 900)));
    }
    font.setItalic(d.italic != 0);
    font.setUnderline(d.underline != 0);
    font.setStrikeOut(d.strikeOut != 0);
    return font;
}

FontDescription DescriptionFromFont(const QFont& font) {
    FontDescription d;
    int pixels = font.pixelSize();
    if (pixels <= 0) pixels = QFontInfo(font).pixelSize();
    d.height = static_cast<int16_t>(-std::max(1, pixels));
    d.weight = static_cast<int16_t>(font.weight());
    d.italic = font.italic() ? 1 : 0;
    d.underline = font.underline() ? 1 : 0;
    d.strikeOut = font.strikeOut() ? 1 : 0;
    const bool fixedPitch = QFontInfo(font).fixedPitch();
    d.pitchAndFamily =
        static_cast<uint8_t>((fixedPitch ? 1 : 2) | (FamilyOfHint(font.styleHint()) << 4));
    std::string face = BytesFromScreen(font.family());
    if (face.size() > 31) face.resize(31);
    d.faceName = face;
    return d;
}

QColor ColourFromValue(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

int32_t ValueFromColour(const QColor& colour) {
    return static_cast<int32_t>(static_cast<uint32_t>(colour.red()) |
                                (static_cast<uint32_t>(colour.green()) << 8) |
                                (static_cast<uint32_t>(colour.blue()) << 16));
}

ArticleViewer::ArticleViewer(QWidget* parent, int id) : QAbstractScrollArea(parent), id_(id) {
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
}

void ArticleViewer::SetLines(TextList* lines) {
    shownLines_ = lines;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
    UpdateScrollRanges(true);
}

void ArticleViewer::ClearLines() {
    if (shownLines_) shownLines_->Clear();
    viewport()->update();
}

int ArticleViewer::LineCount() const {
    return shownLines_ ? static_cast<int>(shownLines_->Count()) : 0;
}

int ArticleViewer::PageColumns() const { return viewport()->width() / std::max(1, unitWidth_); }
int ArticleViewer::PageRows() const { return viewport()->height() / std::max(1, unitHeight_); }

int ArticleViewer::HorizontalRange() const { return horizontalScrollBar()->maximum(); }
int ArticleViewer::VerticalRange() const { return verticalScrollBar()->maximum(); }
int ArticleViewer::HorizontalPosition() const { return horizontalScrollBar()->value(); }
int ArticleViewer::VerticalPosition() const { return verticalScrollBar()->value(); }

void ArticleViewer::ScrollTo(int column, int line) {
    horizontalScrollBar()->setValue(column);
    verticalScrollBar()->setValue(line);
}

void ArticleViewer::UpdateScrollRanges(bool measure) {
    if (!GetViewerFonts().hasViewerFont) CreateViewerFont();
    const QFontMetrics units(GetViewerFonts().viewerFont);
    unitWidth_ = std::max(1, units.horizontalAdvance(QLatin1Char('X')));
    unitHeight_ = std::max(1, units.height());
    if (measure && shownLines_) {
        const QFontMetrics metrics(PaintFont());
        int widest = 0;
        for (const std::string& line : shownLines_->Lines()) {
            if (!line.empty()) widest = std::max(widest, metrics.horizontalAdvance(ScreenText(line)));
        }
        textColumns_ = (widest + unitWidth_ - 1) / unitWidth_;
        textRows_ = static_cast<int>(shownLines_->Count());
    }
    // The ranges reach far enough that the last line and the right end of the widest line
    // can be brought fully into view (the text starts half a unit in from the left).
    const int pageRows = PageRows();
    const int vertical = std::max(0, textRows_ - pageRows);
    const int overhang = textColumns_ * unitWidth_ + unitWidth_ / 2 - viewport()->width();
    const int horizontal = overhang <= 0 ? 0 : (overhang + unitWidth_ - 1) / unitWidth_;
    horizontalScrollBar()->setRange(0, horizontal);
    horizontalScrollBar()->setPageStep(std::max(1, PageColumns()));
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, vertical);
    verticalScrollBar()->setPageStep(std::max(1, pageRows));
    verticalScrollBar()->setSingleStep(1);
}

void ArticleViewer::ChooseViewerFont() {
    FontRequest request;
    request.owner = this;
    request.font = GetViewerFontState().fontDescription;
    request.colour = GetSettings().viewerColour;
    if (!GetUserDialogs().ChooseFont(request)) return;
    GetViewerFontState().fontDescription = request.font;
    CreateViewerFont();
    GetSettings().viewerColour = request.colour;
    UpdateScrollRanges(true);
    viewport()->update();
}

void ArticleViewer::paintEvent(QPaintEvent* event) {
    if (!shownLines_) return;
    QPainter painter(viewport());
    painter.setFont(PaintFont());
    painter.setPen(ColourFromValue(GetSettings().viewerColour));
    const QFontMetrics metrics(painter.font());
    const QRect area = event->rect();
    const int vpos = VerticalPosition();
    const int hpos = HorizontalPosition();
    const int count = static_cast<int>(shownLines_->Count());
    const int first = std::max(0, area.top() / unitHeight_) + vpos;
    const int last =
        std::min(count - 1, (area.top() + area.height() + unitHeight_ - 1) / unitHeight_ + vpos);
    const int x = unitWidth_ / 2 - unitWidth_ * hpos;
    for (int line = first; line <= last; ++line) {
        const std::string& text = shownLines_->At(static_cast<std::size_t>(line));
        if (text.empty()) continue;
        const int y = unitHeight_ * (line - vpos);
        painter.drawText(x, y + metrics.ascent(), ScreenText(text));
    }
}

void ArticleViewer::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRanges(false);
}

void ArticleViewer::scrollContentsBy(int, int) { viewport()->update(); }

void ArticleViewer::keyPressEvent(QKeyEvent* event) {
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    switch (event->key()) {
        case Qt::Key_PageUp:
            if (v->value() > 0) {
                v->setValue(v->value() - std::max(1, PageRows()));
            } else {
                NotifyParent(this, id_, kViewerPreviousItem);
            }
            break;
        case Qt::Key_PageDown:
            if (v->value() < v->maximum()) {
                v->setValue(v->value() + std::max(1, PageRows()));
            } else {
                NotifyParent(this, id_, kViewerNextItem);
            }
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
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

}  // namespace norvane
