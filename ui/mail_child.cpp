// Until the Mail window lands, the frame holds an empty "Mail" child.
#include "ui/mail_child.h"

#include <QWidget>

namespace norvane {

QWidget* CreateMailChild(QWidget* parent) {
    auto* child = new QWidget(parent);
    child->setWindowTitle("Mail");
    return child;
}

}  // namespace norvane
