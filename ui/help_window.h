// The help window: the program's HTML help at its contents or at an anchor.
#pragma once

#include <string>

class QWidget;

namespace norvane {

// anchor: "" for the contents, "keyboard", "commands", "procedures", or "using-help".
void ShowHelp(QWidget* parent, const std::string& anchor);
// Closing the program closes the help window.
void CloseHelp();

}  // namespace norvane
