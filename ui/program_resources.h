// What the program carries inside itself: the help pages and the program's icon.
#pragma once

#include <QIcon>

namespace norvane {

// Makes the built-in pages and icons reachable under ":/"; safe to call again.
void RegisterProgramResources();

// The program's icon in the sizes it ships (48 and 256 pixels).
QIcon ProgramIcon();

}  // namespace norvane
