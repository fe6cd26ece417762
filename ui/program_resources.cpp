// The built-in resources: registered once, and the icon made from them.
#include "ui/program_resources.h"

// The resources are linked in from a static library, where nothing else would pull them in;
// Q_INIT_RESOURCE must stand outside any namespace.
static void InitProgramResources() { Q_INIT_RESOURCE(help_pages); }

namespace norvane {

void RegisterProgramResources() {
    static const bool registered = (InitProgramResources(), true);
    (void)registered;
}

QIcon ProgramIcon() {
    RegisterProgramResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/norvane-48.png"), QSize(48, 48));
    icon.addFile(QStringLiteral(":/icons/norvane.png"), QSize(256, 256));
    return icon;
}

}  // namespace norvane
