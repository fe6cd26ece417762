// The one way a file of the user's is rewritten: a private temporary file beside the target,
// flushed to disk and renamed over it in one step, so a whole copy is on disk at every moment.
#pragma once

#include <string>
#include <string_view>

namespace norvane {

// The file that a rewrite of path replaces: path itself or, when path is a symbolic link,
// the file its chain of links ends at (which need not exist yet). The user's files are often
// links into a repository of dotfiles; renaming over the link itself would cut it loose.
std::string ReplacementTarget(const std::string& path);
// The temporary file of a rewrite of target: in the target's directory, its name with the
// extension ".$$$", so that the rename never crosses a file system and no directory scan
// takes it for a folder (never *.MFL).
std::string TemporaryFileFor(const std::string& target);
// True for a name TemporaryFileFor gives (case-blind ".$$$").
bool IsReplacementTemporaryName(std::string_view name);

// Forces the directory's entries (a rename, a new file) to disk; "" is the current directory.
bool FlushDirectory(const std::string& directory);

// Where a rewrite fails on purpose, for tests: root writes into read-only directories, so
// file modes alone cannot show the failure paths.
enum class ReplaceFault { kNone, kCreate, kWrite, kSync, kRename };

// One rewrite of a file. Begin creates the temporary file (O_EXCL, mode 0600); the caller
// writes through Write or the descriptor; Commit syncs, closes and renames it over the
// target and syncs the directory. Anything short of a successful Commit removes the
// temporary file and leaves the old file as it was.
class FileReplacement {
public:
    FileReplacement() = default;
    explicit FileReplacement(ReplaceFault fault) : fault_(fault) {}
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False (errno set) when the temporary file cannot be made. A leftover of a crashed
    // rewrite under the same name is removed first.
    bool Begin(const std::string& path);
    // Open for writing between Begin and Commit, else -1. A caller that wraps it (fdopen)
    // wraps a dup() of it and closes that before Commit.
    int Descriptor() const { return fd_; }
    // Appends bytes; false once any write has failed.
    bool Write(std::string_view bytes);
    bool Commit();
    void Abandon();

    const std::string& Target() const { return target_; }
    const std::string& TemporaryPath() const { return temporary_; }

private:
    ReplaceFault fault_ = ReplaceFault::kNone;
    int fd_ = -1;
    bool failed_ = false;
    std::string target_;
    std::string temporary_;
};

// The whole rewrite for contents already in memory.
bool ReplaceFileContents(const std::string& path, std::string_view contents,
                         ReplaceFault fault = ReplaceFault::kNone);

// Removes the temporary files a crash left in directory (regular files named *.$$$, not
// links); returns how many went.
int RemoveReplacementLeftovers(const std::string& directory);

}  // namespace norvane
