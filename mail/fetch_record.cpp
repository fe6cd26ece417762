// The stored-message record of POP retrieval: appended line by line with a sync after
// each, settled against the folder file after a fetch that was stopped, and rewritten
// without the ids the server no longer has.
#include "mail/fetch_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/text.h"
#include "mail/folder_lines.h"
#include "mail/private_files.h"

namespace norvane {

namespace {

// Works byte for byte, so "a/b" becomes "a_b" and no slash can add a directory level to the file
// name.
std::string Safe(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        out += plain ? c : '_';
    }
    return out;
}

// True when the append recorded as pending reached its commit: the folder file is still
// the same file and holds a committed separator line at the offset.
bool AppendCommitted(uint64_t device, uint64_t inode, int64_t offset, const std::string& path) {
    // The checks and the read go through one descriptor, so they see the same file even if the
    // path is replaced meanwhile. A folder that cannot be opened counts as not committed.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    // Has no terminating zero, hence the explicit length in the comparison. A file that ends
    // before offset + 5 gives a short read and so counts as not committed.
    char start[5] = {};
    bool committed =
        ::fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_dev) == device &&
        static_cast<uint64_t>(info.st_ino) == inode &&
        ::pread(fd, start, sizeof start, offset) == static_cast<ssize_t>(sizeof start) &&
        std::string(start, sizeof start) == kSeparatorStart;
    ::close(fd);
    return committed;
}

}  // namespace

// The host is lower-cased but the user keeps its case: "Mail.Host" and "A b" give
// "pop-mail.host-A_b.uidl".
std::string FetchRecord::FileName(const std::string& host, const std::string& user) {
    return "pop-" + Safe(LowerCase(host)) + "-" + Safe(user) + kFetchRecordEnding;
}

// The directory is joined as it stands, so it must end with its slash.
FetchRecord::FetchRecord(std::string directory, const std::string& host,
                         const std::string& user)
    : path_(std::move(directory) + FileName(host, user)) {}

FetchRecord::FetchRecord(std::string path) : path_(std::move(path)) {}

// Settling waits until the whole file is read, because the "+" line of an id comes after its "?"
// line. Call this before KeepOnly, which rewrites the file from the ids held in memory.
bool FetchRecord::Load() {
    stored_.clear();
    settled_.clear();
    std::FILE* file = std::fopen(path_.c_str(), "rbe");
    if (file == nullptr) return errno == ENOENT;
    struct Pending {
        uint64_t device, inode;
        int64_t offset;
        std::string folder;
    };
    // One id can have several entries, when its append was tried more than once; a single
    // committed one is enough.
    std::map<std::string, std::vector<Pending>> pending;
    FolderLineReader reader(file);
    std::string folder;
    while (reader.Next()) {
        // A line over 255 bytes arrives in pieces, and only the first carries the tag. A later
        // piece that happened to begin with "+" must not be taken for an entry.
        if (!reader.LineStart()) continue;
        std::string rest(reader.Piece());
        const std::string tag = SplitFirstWord(rest);
        if (tag == "+") {
            stored_.insert(SplitFirstWord(rest));
        } else if (tag == "?") {
            Pending entry;
            entry.device = std::strtoull(SplitFirstWord(rest).c_str(), nullptr, 10);
            entry.inode = std::strtoull(SplitFirstWord(rest).c_str(), nullptr, 10);
            entry.offset = std::strtoll(SplitFirstWord(rest).c_str(), nullptr, 10);
            const std::string uid = SplitFirstWord(rest);
            // The folder path comes last in the line and is taken whole, so blanks inside it do no
            // harm.
            entry.folder = rest;
            pending[uid].push_back(entry);
        }
    }
    // Entries read before an error are still settled below, although the result is then false.
    const bool ok = !reader.Failed();
    std::fclose(file);
    for (const auto& [uid, entries] : pending) {
        // A "+" line already answers for this id, so the folder need not be opened.
        if (stored_.count(uid) != 0) continue;
        for (const Pending& entry : entries) {
            if (AppendCommitted(entry.device, entry.inode, entry.offset, entry.folder)) {
                stored_.insert(uid);
                settled_.insert(uid);
                break;
            }
        }
    }
    // Settled once, so a later rewrite of the folder cannot unsettle them.
    for (const std::string& uid : std::set<std::string>(settled_)) {
        // The loop runs over a copy because erase would invalidate the iterator of the set being
        // walked. If the write fails, the id still counts as stored in this object, and the "?"
        // line left in the file lets the next Load try again.
        if (NoteStored(uid)) settled_.erase(uid);
    }
    return ok;
}

bool FetchRecord::AppendLine(const std::string& line) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string bytes = line + "\r\n";
    // A short write counts as a failure, and the sync is tried only after a full write.
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
              ::fsync(fd) == 0;
    // The close stands first so that it runs even when ok is already false; the other way round
    // the descriptor would leak.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

// To be called before the append starts, with the offset at which the message will begin;
// otherwise a stop in the middle leaves nothing to settle. The folder file must already exist,
// since its device and inode go into the line, as in "? 2049 131 5000 id7 /mail/in".
bool FetchRecord::NotePending(const std::string& uid, const std::string& folderPath,
                              int64_t offset) {
    struct stat info;
    if (::stat(folderPath.c_str(), &info) != 0) return false;
    return AppendLine("? " + std::to_string(static_cast<uint64_t>(info.st_dev)) + " " +
                      std::to_string(static_cast<uint64_t>(info.st_ino)) + " " +
                      std::to_string(offset) + " " + uid + " " + folderPath);
}

// The id enters memory only after its line is synced, so a failed write leaves Stored unchanged.
bool FetchRecord::NoteStored(const std::string& uid) {
    if (!AppendLine("+ " + uid)) return false;
    stored_.insert(uid);
    return true;
}

// With a, b and c stored and b and d in keep, only b remains: keep never adds an id. Only "+"
// lines are written, so any "?" entry still open is dropped from the file.
bool FetchRecord::KeepOnly(const std::set<std::string>& keep) {
    std::set<std::string> kept;
    for (const std::string& uid : stored_) {
        if (keep.count(uid) != 0) kept.insert(uid);
    }
    const std::string workPath = path_ + kRewriteEnding;
    std::FILE* work = CreatePrivateFile(workPath, true);
    if (work == nullptr) return false;
    bool ok = true;
    for (const std::string& uid : kept) ok = WriteFolderLine(work, "+ " + uid) && ok;
    if (!ok) {
        std::fclose(work);
        ::unlink(workPath.c_str());
        return false;
    }
    // stored_ changes only after the replacement succeeded, so on failure it keeps its former ids.
    if (!ReplaceWithWorkFile(work, workPath, path_)) return false;
    stored_ = std::move(kept);
    return true;
}

// An empty directory means the current one; any other must end with its slash, as names are
// appended directly.
void SettleFetchRecords(const std::string& directory) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> records;
    const std::string ending = kFetchRecordEnding;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The size test keeps the subtraction from wrapping and skips a file named just ".uidl".
        // For "pop-h-u.uidl", 12 bytes long, the comparison starts at 7.
        if (name.size() > ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
            records.push_back(directory + name);
        }
    }
    ::closedir(dir);
    // Runs after the scan is closed, since Load may append to the records. Results are ignored, so
    // one unreadable record does not keep the others from being settled.
    for (const std::string& path : records) FetchRecord(path).Load();
}

}  // namespace norvane
