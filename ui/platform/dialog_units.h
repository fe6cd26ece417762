// Dialog units: the layouts are given in units of the dialog font, a quarter of its average
// character width across and an eighth of its character height down.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <vector>

class QDialog;
class QWidget;

namespace norvane {

struct DialogResource;

struct DialogBase {
    int charWidth = 8;    // average character width in pixels
    int charHeight = 16;  // character height in pixels
};

DialogBase DialogBaseOf(const QFont& font);
// The base of the font the widget shows its controls in.
DialogBase DialogBaseOf(const QWidget& widget);

int DialogX(const DialogBase& base, int units);
int DialogY(const DialogBase& base, int units);
// A rectangle given in dialog units, in pixels.
QRect PixelRect(const DialogBase& base, int x, int y, int width, int height);

// The base widened, where needed, so that each text fits the width (in dialog units) it
// is given: a font wider than the one the layout was made for keeps its proportions
// instead of clipping labels.
struct SizedText {
    QString text;
    int widthUnits;
};
DialogBase FitTexts(DialogBase base, const QFont& font, const std::vector<SizedText>& texts);

// The labels and buttons of a dialog resource with their widths, for FitTexts.
std::vector<SizedText> LabelsOf(const DialogResource& resource);

// Places a control of a dialog at a rectangle given in the dialog's units.
void PlaceControl(QWidget& control, const DialogBase& base, int x, int y, int width,
                  int height);

// A page filling the dialog inside a scroll area, for the dialog's controls. The page takes
// the room the dialog gives it but never less than its minimum size; on a screen too small
// for that the dialog shrinks to the screen and the page scrolls, following the focus, so
// every control stays reachable by Tab.
QWidget* ScrollingPage(QDialog& dialog);

}  // namespace norvane
