// The one box in which a mail connection that could not be made is told, with the ways on
// from there: Retry, Setup... (the server may be named wrongly) and Cancel.
#pragma once

#include <functional>
#include <string>

#include "net/driver.h"

class QWidget;

namespace norvane {

// How Setup is run from such a box; the frame installs its own, tests a scripted one. It
// answers true when the user closed Setup with OK. Without one, Setup... does nothing.
void SetSetupRunner(std::function<bool()> runner);
bool RunSetupRunner();

// True when failure is one the user is told about in that box: a connection that was
// tried and not made, or a server not set. Cancel and success are not.
bool IsConnectFailure(const ConnectFailure& failure);

// Shows first, a line break, and the host, port and reason of failure (for a TLS failure
// the TLS layer's sentence) in one box captioned caption. True when the user asks to try again:
// Retry, or Setup... closed with OK.
bool AskRetryAfterConnectFailure(QWidget* owner, const std::string& first,
                                 const ConnectFailure& failure, const std::string& caption);

}  // namespace norvane
