// Rewrites a file through a private temporary file and one rename, and clears what a crash
// in the middle of a rewrite left behind.
#include "core/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace norvane {

namespace {

constexpr int kMaxLinks = 40;
constexpr char kTemporaryExtension[] = ".$$$";
constexpr mode_t kPrivateMode = 0600;

std::string DirectoryPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int CreateExclusive(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kPrivateMode);
}

}  // namespace

std::string ReplacementTarget(const std::string& path) {
    std::string target = path;
    for (int links = 0; links < kMaxLinks; ++links) {
        struct stat info;
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        std::string named(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1,
                          '\0');
        const ssize_t length = ::readlink(target.c_str(), named.data(), named.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= named.size()) return target;
        named.resize(static_cast<std::size_t>(length));
        // A relative link is read from the directory that holds it.
        if (named[0] != '/') named = DirectoryPart(target) + named;
        target = std::move(named);
    }
    // A loop of links names no file; the rewrite then replaces the first link as it is.
    return path;
}

std::string TemporaryFileFor(const std::string& target) {
    const std::string directory = DirectoryPart(target);
    std::string name = target.substr(directory.size());
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    return directory + name + kTemporaryExtension;
}

bool IsReplacementTemporaryName(std::string_view name) {
    const std::string_view extension = kTemporaryExtension;
    return name.size() > extension.size() &&
           name.substr(name.size() - extension.size()) == extension;
}

bool FlushDirectory(const std::string& directory) {
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(const std::string& path) {
    Abandon();
    failed_ = false;
    target_ = ReplacementTarget(path);
    temporary_ = TemporaryFileFor(target_);
    if (fault_ == ReplaceFault::kCreate) {
        errno = EACCES;
        return false;
    }
    fd_ = CreateExclusive(temporary_);
    // Only a crashed rewrite leaves this name behind; a fresh file keeps the mode 0600 that
    // reusing the old one would not promise.
    if (fd_ < 0 && errno == EEXIST && ::unlink(temporary_.c_str()) == 0) {
        fd_ = CreateExclusive(temporary_);
    }
    return fd_ >= 0;
}

bool FileReplacement::Write(std::string_view bytes) {
    if (fd_ < 0 || fault_ == ReplaceFault::kWrite) failed_ = true;
    std::size_t done = 0;
    while (!failed_ && done < bytes.size()) {
        const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            failed_ = true;
        } else {
            done += static_cast<std::size_t>(wrote);
        }
    }
    return !failed_;
}

bool FileReplacement::Commit() {
    if (fd_ < 0) return false;
    bool ok = !failed_ && fault_ != ReplaceFault::kSync && ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    // The old file is never removed first: until this rename it is the whole copy on disk.
    ok =
        ok && fault_ != ReplaceFault::kRename && ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    // The rename itself is durable only once the directory is on disk.
    FlushDirectory(DirectoryPart(target_));
    return true;
}

void FileReplacement::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool ReplaceFileContents(const std::string& path, std::string_view contents, ReplaceFault fault) {
    FileReplacement replacement(fault);
    return replacement.Begin(path) && replacement.Write(contents) && replacement.Commit();
}

int RemoveReplacementLeftovers(const std::string& directory) {
    const std::string prefix =
        directory.empty() || directory.back() == '/' ? directory : directory + '/';
    DIR* dir = ::opendir(prefix.empty() ? "." : prefix.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsReplacementTemporaryName(name)) continue;
        const std::string path = prefix + name;
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    if (removed > 0) FlushDirectory(prefix);
    return removed;
}

}  // namespace norvane
