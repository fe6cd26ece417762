// The frame's Mail child is made here, so the frame does not depend on the Mail window.
#pragma once

class QWidget;

namespace norvane {

// The Mail window as an MDI child's widget (a working window of the frame).
QWidget* CreateMailChild(QWidget* parent);

}  // namespace norvane
