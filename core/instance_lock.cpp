// The mail directory's lock: flock on NEWS.LCK, so a crashed reader's lock is gone with it
// and never has to be broken by hand.
#include "core/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace norvane {

namespace {

struct MailDirLock {
    int fd = -1;
    std::string directory;
    MailDirClaim claim = MailDirClaim::kUnlocked;
};

MailDirLock& GetMailDirLock() {
    static MailDirLock lock;
    return lock;
}

void WriteOwner(int fd) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        // Only a note for the user; the lock is the flock, not these bytes.
        [[maybe_unused]] ssize_t wrote = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
}

}  // namespace

MailDirClaim ClaimMailDirectory(const std::string& mailDir) {
    MailDirLock& lock = GetMailDirLock();
    if (lock.fd >= 0 && lock.directory == mailDir) return lock.claim = MailDirClaim::kOwned;
    ReleaseMailDirectory();
    const std::string path = mailDir + kLockFileName;
    // Opening never truncates: the file may be another reader's, whose note must stay.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return lock.claim = MailDirClaim::kUnlocked;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return lock.claim = held ? MailDirClaim::kInUse : MailDirClaim::kUnlocked;
    }
    WriteOwner(fd);
    lock.fd = fd;
    lock.directory = mailDir;
    return lock.claim = MailDirClaim::kOwned;
}

MailDirClaim MailDirectoryClaim() { return GetMailDirLock().claim; }

void ReleaseMailDirectory() {
    MailDirLock& lock = GetMailDirLock();
    if (lock.fd >= 0) ::close(lock.fd);
    lock.fd = -1;
    lock.directory.clear();
    lock.claim = MailDirClaim::kUnlocked;
}

}  // namespace norvane
