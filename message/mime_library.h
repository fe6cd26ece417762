// The one start of the MIME library for every message/ source that calls into it.
#pragma once

namespace norvane {

// Starts GMime once per process (thread-safe); every function of message/ that uses GMime
// calls it first, so callers above never have to.
void EnsureMimeLibrary();

}  // namespace norvane
