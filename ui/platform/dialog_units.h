// Dialog units: the layouts are given in units of the dialog font, a quarter of its average
// character width across and an eighth of its character height down.
#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace norvane {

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

// Places a control of a dialog at a rectangle given in the dialog's units.
void PlaceControl(QWidget& control, const DialogBase& base, int x, int y, int width,
                  int height);

}  // namespace norvane
