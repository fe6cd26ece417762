// The shared view state of the working windows.
#include "ui/view_state.h"

namespace norvane {

ViewState& GetViewState() {
    static ViewState state;
    return state;
}

void ResetViewState() { GetViewState() = ViewState{}; }

}  // namespace norvane
