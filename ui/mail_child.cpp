// The frame's Mail child: the Mail window, given the frame's menu to gray and check.
#include "ui/mail_child.h"

#include "ui/mail_window.h"

namespace norvane {

QWidget* CreateMailChild(QWidget* parent, CommandMenu* menu) {
    return new MailWindow(parent, "Mail", menu);
}

}  // namespace norvane
