// Another reader of a mail directory for the tests: a child process that holds the
// directory's lock until it is killed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/instance_lock.h"

namespace norvane {

class OtherReader {
public:
    explicit OtherReader(const std::string& mailDir) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            // A new program holds nothing: the descriptor inherited by fork is dropped (the
            // lock stays with this test's process, which shares it).
            ReleaseMailDirectory();
            const char answer = ClaimMailDirectory(mailDir) == MailDirClaim::kOwned ? '1' : '0';
            [[maybe_unused]] ssize_t wrote = ::write(ready[1], &answer, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char answer = '0';
        if (pid_ > 0 && ::read(ready[0], &answer, 1) == 1) owns_ = answer == '1';
        ::close(ready[0]);
    }
    ~OtherReader() { Kill(); }
    bool Owns() const { return owns_; }
    // As a crash would end it: no chance to clean up.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool owns_ = false;
};

}  // namespace norvane
