// Placeholder help until the help pages land.
#include "ui/help_window.h"

namespace norvane {

void ShowHelp(QWidget*, const std::string&) {}
void CloseHelp() {}

}  // namespace norvane
