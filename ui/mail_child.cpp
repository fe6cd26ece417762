// The frame's Mail child: the Mail window, given the frame's menu to gray and check.
#include "ui/mail_child.h"

#include <QMenuBar>

#include "ui/mail_window.h"
#include "ui/platform/commands.h"

namespace norvane {

namespace {

// The frame's menu hangs below its menu bar; the child is made after it.
CommandMenu* FrameMenu(QWidget* parent) {
    for (QWidget* top : {parent ? parent->window() : nullptr, MainWindow()}) {
        if (top == nullptr) continue;
        if (auto* menu = top->findChild<CommandMenu*>()) return menu;
    }
    return nullptr;
}

}  // namespace

QWidget* CreateMailChild(QWidget* parent) {
    return new MailWindow(parent, "Mail", FrameMenu(parent));
}

}  // namespace norvane
