// View state both working windows share that the settings record does not hold: the rot 13
// flag and the file name Save and Append offer next. Neither is saved.
#pragma once

#include <string>

namespace norvane {

struct ViewState {
    bool rot13 = false;
    std::string lastFileName;  // at most 255 characters
};
ViewState& GetViewState();
void ResetViewState();

}  // namespace norvane
