// The folder set: finding the .MFL files of the mail directory, creating, deleting and
// selecting folders, and compressing a folder without its deleted messages.
#include "mail/mail_folders.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text.h"
#include "mail/folder_lines.h"
#include "net/line_connection.h"

namespace norvane {

namespace {

constexpr std::size_t kMaxTitle = 80;
// A folder name is picked at random among 65535; this many tries find a free one unless
// the directory is all but full of folders.
constexpr int kNamePicks = 4096;
constexpr mode_t kFolderMode = 0600;

bool IsFolderFileName(const std::string& name) {
    return name.size() > 4 && LowerCase(name.substr(name.size() - 4)) == ".mfl";
}

// The title a folder file gives itself, or the bracketed file name.
std::string ReadFolderTitle(const std::string& path, const std::string& fileName) {
    std::string title = "[" + fileName + "]";
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return title;
    FolderLineReader reader(file);
    if (reader.Next()) {
        std::string line(reader.Piece());
        if (SplitFirstWord(line) == kTitleWord) title = line;
    }
    std::fclose(file);
    return title;
}

}  // namespace

MailFolders::MailFolders(std::string dir) : directory(std::move(dir)) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
}

std::string MailFolders::FolderPath(const MailFolder& folder) const {
    return directory + folder.fileName;
}

MailFolder* MailFolders::CurrentFolder() {
    return currentFolderIndex >= 0 ? &folders[currentFolderIndex] : nullptr;
}
const MailFolder* MailFolders::CurrentFolder() const {
    return currentFolderIndex >= 0 ? &folders[currentFolderIndex] : nullptr;
}
MailItem* MailFolders::CurrentItem() {
    return currentItemIndex >= 0 ? &items[currentItemIndex] : nullptr;
}
const MailItem* MailFolders::CurrentItem() const {
    return currentItemIndex >= 0 ? &items[currentItemIndex] : nullptr;
}

void MailFolders::InsertFolder(MailFolder folder) {
    // Before any equal title, so that a later folder goes first.
    auto at = std::lower_bound(folders.begin(), folders.end(), folder.title,
                               [](const MailFolder& f, const std::string& t) { return f.title < t; });
    int index = static_cast<int>(at - folders.begin());
    folders.insert(at, std::move(folder));
    if (currentFolderIndex >= index) ++currentFolderIndex;
}

void MailFolders::ClearItems() {
    items.clear();
    currentItemIndex = -1;
    itemsComplete_ = false;
    text.ClearText();
}

bool MailFolders::ScanFolders() {
    folders.clear();
    currentFolderIndex = -1;
    ClearItems();
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (!IsFolderFileName(name)) continue;
        std::string path = directory + name;
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        InsertFolder({ReadFolderTitle(path, name), name});
    }
    ::closedir(dir);
    return true;
}

bool MailFolders::CreateFolder(const std::string& wanted) {
    const std::string title = CutText(wanted, kMaxTitle);
    std::random_device random;
    std::uniform_int_distribution<int> pick(0, 65534);
    for (int tries = 0; tries < kNamePicks; ++tries) {
        std::string name = "MAIL" + HexWord(static_cast<uint16_t>(pick(random))) + ".MFL";
        std::string path = directory + name;
        if (FileExists(path)) continue;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFolderMode);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // made by someone else since the check
            return false;
        }
        std::FILE* file = ::fdopen(fd, "wb");
        if (file == nullptr) {
            ::close(fd);
            return false;
        }
        // A folder whose title line could not be written still is a folder.
        WriteFolderLine(file, std::string(kTitleWord) + " " + title);
        std::fclose(file);
        InsertFolder({title, name});
        return true;
    }
    return false;
}

bool MailFolders::DeleteFolder(int index) {
    if (index < 0 || index >= static_cast<int>(folders.size())) return false;
    currentFolderIndex = -1;
    ClearItems();
    bool deleted = DeleteFile(FolderPath(folders[index]));
    folders.erase(folders.begin() + index);
    return deleted;
}

void MailFolders::SelectFolder(int index) {
    currentFolderIndex = index >= 0 && index < static_cast<int>(folders.size()) ? index : -1;
    ClearItems();
}

int MailFolders::FolderIndex(const std::string& title) const {
    auto at = std::lower_bound(folders.begin(), folders.end(), title,
                               [](const MailFolder& f, const std::string& t) { return f.title < t; });
    return at != folders.end() && at->title == title ? static_cast<int>(at - folders.begin()) : -1;
}

bool MailFolders::CompressFolder() {
    const MailFolder* folder = CurrentFolder();
    if (folder == nullptr || !modified) return true;
    ProgressStart("Compressing mail folder");
    // Items read only in part would drop the rest of the folder's messages.
    if (!itemsComplete_) return false;

    const std::string path = FolderPath(*folder);
    // A work file left over from an interrupted compression is listed as a folder too;
    // compressing that one must not truncate it before it is read.
    const std::string tempPath =
        directory + (folder->fileName == kCompressFileName ? "tempxxx0.mfl" : kCompressFileName);
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFolderMode);
    if (fd < 0) return false;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) ::fchmod(fd, info.st_mode & 07777);
    std::FILE* temp = ::fdopen(fd, "wb");
    if (temp == nullptr) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return false;
    }

    bool ok = WriteFolderLine(temp, std::string(kTitleWord) + " " + folder->title);
    std::vector<int64_t> newOffsets;
    newOffsets.reserve(items.size());
    for (int i = 0; ok && i < static_cast<int>(items.size()); ++i) {
        ProgressTick();
        newOffsets.push_back(static_cast<int64_t>(::ftello(temp)));
        ok = CopyItem(i, temp);
    }
    ok = SyncFile(temp) && ok;
    ok = std::fclose(temp) == 0 && ok;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // One atomic rename: at every moment the folder file is either the old or the new one.
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        StatusHook("unable to rename mail folder");
        ::unlink(tempPath.c_str());
        return false;
    }
    SyncDirectory(directory);

    // The items now stand where the copy put them, so they stay usable without a rescan.
    for (std::size_t i = 0; i < items.size(); ++i) items[i].offset = newOffsets[i];
    deletedItems.clear();
    ProgressClear();
    modified = false;
    return true;
}

}  // namespace norvane
