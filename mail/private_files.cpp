// Private files and one-step rewrites for the mail directory.
#include "mail/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    // Through a symbolic link the rename replaces the file it points at, not the link.
    std::string target = path;
    char resolved[4096];
    ssize_t length = ::readlink(path.c_str(), resolved, sizeof resolved - 1);
    if (length > 0) {
        resolved[length] = '\0';
        target = resolved[0] == '/' ? std::string(resolved)
                                    : path.substr(0, path.rfind('/') + 1) + resolved;
    }
    if (!ok || ::rename(workPath.c_str(), target.c_str()) != 0) {
        ::unlink(workPath.c_str());
        return false;
    }
    const std::size_t slash = target.rfind('/');
    SyncDirectory(slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1));
    return true;
}

}  // namespace norvane
