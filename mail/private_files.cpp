// Private files and one-step rewrites for the mail directory.
#include "mail/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/replace_file.h"
#include "core/text.h"
#include "mail/folder_lines.h"

namespace norvane {

namespace {
constexpr mode_t kPrivateMode = 0600;

std::FILE* WrapDescriptor(int fd) {
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
}
}  // namespace

std::FILE* CreatePrivateFile(const std::string& path, bool replaceLeftover) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(path.c_str(), flags, kPrivateMode);
    if (fd < 0 && errno == EEXIST && replaceLeftover && ::unlink(path.c_str()) == 0) {
        fd = ::open(path.c_str(), flags, kPrivateMode);
    }
    return WrapDescriptor(fd);
}

std::FILE* RewritePrivateFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateMode);
    // An older file keeps its rights through O_TRUNC; what it holds now is private.
    if (fd >= 0) ::fchmod(fd, kPrivateMode);
    return WrapDescriptor(fd);
}

bool ReplaceWithWorkFile(std::FILE* work, const std::string& workPath, const std::string& path) {
    bool ok = SyncFile(work);
    ok = std::fclose(work) == 0 && ok;
    // Through a chain of symbolic links the rename replaces the file they lead to, not the
    // link: the same target every other rewrite of the program takes.
    const std::string target = ReplacementTarget(path);
    if (!ok || ::rename(workPath.c_str(), target.c_str()) != 0) {
        ::unlink(workPath.c_str());
        return false;
    }
    FlushDirectory(DirectoryOf(target));
    return true;
}

}  // namespace norvane
