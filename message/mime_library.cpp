// Starts GMime once per process.
#include "message/mime_library.h"

#include <gmime/gmime.h>

#include <mutex>

namespace norvane {

void EnsureMimeLibrary() {
    static std::once_flag started;
    std::call_once(started, [] { g_mime_init(); });
}

}  // namespace norvane
