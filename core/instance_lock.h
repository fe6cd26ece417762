// One reader per mail directory: an advisory lock on a file in the directory, held for the
// life of the process and given up by the kernel however the process ends.
#pragma once

#include <string>

namespace norvane {

// The lock file in the mail directory; it holds the owner's process id for the curious.
inline constexpr const char* kLockFileName = "NEWS.LCK";

enum class MailDirClaim {
    kOwned,     // this process holds the lock
    kInUse,     // another process holds it: its files are not to be touched
    kUnlocked,  // no lock could be made (a read-only directory); the reader runs unguarded
};

// Takes the lock of mailDir (ends in '/'), giving up one held on another directory. Asking
// again for the directory already held answers kOwned.
MailDirClaim ClaimMailDirectory(const std::string& mailDir);
// The answer of the last claim; kUnlocked before any.
MailDirClaim MailDirectoryClaim();
// Gives the lock up (tests; the program keeps it to the end).
void ReleaseMailDirectory();

}  // namespace norvane
