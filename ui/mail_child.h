// The frame's Mail child is made here, so the frame does not depend on the Mail window.
#pragma once

class QWidget;

namespace norvane {

class CommandMenu;

// The Mail window as an MDI child's widget (a working window of the frame); menu is the
// frame's menu, which the window grays and checks while it is active.
QWidget* CreateMailChild(QWidget* parent, CommandMenu* menu);

}  // namespace norvane
