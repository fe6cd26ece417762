// Dialog units from the dialog font, as the product's dialog templates measure.
#include "ui/platform/dialog_units.h"

#include <QDialog>
#include <QFontMetrics>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "resources/dialog_layouts.h"
#include "ui/platform/screen_text.h"

namespace norvane {

DialogBase DialogBaseOf(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width over the letters, the way the dialog base was always taken.
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    DialogBase base;
    base.charWidth = std::max(1, (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2);
    base.charHeight = std::max(1, metrics.height());
    return base;
}

DialogBase DialogBaseOf(const QWidget& widget) { return DialogBaseOf(widget.font()); }

namespace {
// units * base / divisor, rounded half away from zero as the system's MulDiv rounds.
int Scale(int units, int base, int divisor) {
    const long long product = static_cast<long long>(units) * base;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}
}  // namespace

int DialogX(const DialogBase& base, int units) { return Scale(units, base.charWidth, 4); }
int DialogY(const DialogBase& base, int units) { return Scale(units, base.charHeight, 8); }

QRect PixelRect(const DialogBase& base, int x, int y, int width, int height) {
    return QRect(DialogX(base, x), DialogY(base, y), DialogX(base, width),
                 DialogY(base, height));
}

DialogBase FitTexts(DialogBase base, const QFont& font, const std::vector<SizedText>& texts) {
    const QFontMetrics metrics(font);
    for (const SizedText& sized : texts) {
        if (sized.widthUnits <= 0) continue;
        QString shown = sized.text;
        shown.remove(QLatin1Char('&'));
        const int needed = metrics.horizontalAdvance(shown) + 2;
        while (DialogX(base, sized.widthUnits) < needed) ++base.charWidth;
    }
    return base;
}

std::vector<SizedText> LabelsOf(const DialogResource& resource) {
    std::vector<SizedText> texts;
    for (const ControlResource& control : resource.controls) {
        if (control.text != nullptr && control.text[0] != '\0') {
            texts.push_back({ScreenText(control.text), control.rect.width});
        }
    }
    return texts;
}

void PlaceControl(QWidget& control, const DialogBase& base, int x, int y, int width,
                  int height) {
    control.setGeometry(PixelRect(base, x, y, width, height));
}

QWidget* ScrollingPage(QDialog& dialog) {
    auto* page = new QWidget;
    auto* scroll = new QScrollArea(&dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control; the page follows the focus by itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return page;
}

}  // namespace norvane
