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

#include "core/replace_file.h"
#include "core/text.h"
#include "mail/fetch_record.h"
#include "mail/folder_lines.h"
#include "mail/private_files.h"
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

// The work file of a compression: the folder's name with the rewrite ending.
bool IsWorkFileName(const std::string& name) {
    const std::string ending = std::string(".mfl") + kRewriteEnding;
    return name.size() > ending.size() &&
           LowerCase(name.substr(name.size() - ending.size())) == ending;
}

// "MAIL", four upper-case hexadecimal digits, ".MFL".
bool IsMadeFolderName(const std::string& name) {
    if (name.size() != 12 || name.compare(0, 4, "MAIL") != 0 || name.compare(8, 4, ".MFL") != 0) {
        return false;
    }
    for (int i = 4; i < 8; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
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

// Copies the bytes [from, to) of the file at path to target.
bool CopyBytes(const std::string& path, int64_t from, int64_t to, std::FILE* target) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return false;
    bool ok = ::fseeko(file, static_cast<off_t>(from), SEEK_SET) == 0;
    char buffer[1 << 14];
    int64_t left = to - from;
    while (ok && left > 0) {
        const std::size_t want = left < static_cast<int64_t>(sizeof buffer) ? left : sizeof buffer;
        const std::size_t got = std::fread(buffer, 1, want, file);
        ok = got == want && std::fwrite(buffer, 1, got, target) == got;
        left -= static_cast<int64_t>(got);
    }
    std::fclose(file);
    return ok;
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
    preambleStart_ = preambleEnd_ = 0;
    damagedOffset = -1;
    damagedLine = 0;
    text.ClearText();
}

bool MailFolders::ScanFolders() {
    folders.clear();
    currentFolderIndex = -1;
    ClearItems();
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return false;
    std::vector<std::string> leftovers;
    std::vector<MailFolder> oldCompressCopies;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (IsWorkFileName(name)) {
            leftovers.push_back(name);
            continue;
        }
        if (!IsFolderFileName(name)) continue;
        std::string path = directory + name;
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        MailFolder folder{ReadFolderTitle(path, name), name};
        if (LowerCase(name) == kCompressFileName) {
            oldCompressCopies.push_back(std::move(folder));
            continue;
        }
        InsertFolder(std::move(folder));
    }
    ::closedir(dir);
    // A compression stopped before its rename: the folder itself is whole, the copy goes.
    for (const std::string& name : leftovers) ::unlink((directory + name).c_str());
    // The work file of earlier versions, which removed the folder before the rename: it is
    // dropped when its folder is there, and otherwise it is the only copy and becomes a
    // folder under a name of its own, so that no compression ever writes over it.
    for (MailFolder& copy : oldCompressCopies) {
        const std::string path = directory + copy.fileName;
        if (FolderIndex(copy.title) != -1) {
            ::unlink(path.c_str());
            continue;
        }
        const std::string name = FreeFolderName();
        if (!name.empty() && ::link(path.c_str(), (directory + name).c_str()) == 0) {
            ::unlink(path.c_str());
            FlushDirectory(directory);
            copy.fileName = name;
            InsertFolder(std::move(copy));
        }
    }
    SettleFetchRecords(directory);
    return true;
}

std::string MailFolders::FreeFolderName() const {
    std::random_device random;
    std::uniform_int_distribution<int> pick(0, 65534);
    for (int tries = 0; tries < kNamePicks; ++tries) {
        std::string name = "MAIL" + HexWord(static_cast<uint16_t>(pick(random))) + ".MFL";
        if (!FileExists(directory + name)) return name;
    }
    return {};
}

int MailFolders::IncomingIndex() const {
    // Of several folders titled "Incoming Mail", mail goes to one with a folder name the
    // program makes, the same one every time.
    int best = -1;
    for (int i = 0; i < static_cast<int>(folders.size()); ++i) {
        const MailFolder& folder = folders[i];
        if (folder.title != kIncomingMail) continue;
        const bool made = IsMadeFolderName(folder.fileName);
        if (best == -1) {
            best = i;
            continue;
        }
        const bool bestMade = IsMadeFolderName(folders[best].fileName);
        if ((made && !bestMade) || (made == bestMade && folder.fileName < folders[best].fileName)) {
            best = i;
        }
    }
    return best;
}

std::string MailFolders::DisplayTitle(int index) const {
    if (index < 0 || index >= static_cast<int>(folders.size())) return {};
    const MailFolder& folder = folders[index];
    int same = 0;
    for (const MailFolder& other : folders) same += other.title == folder.title ? 1 : 0;
    return same > 1 ? folder.title + " [" + folder.fileName + "]" : folder.title;
}

int MailFolders::DisplayIndex(const std::string& shown) const {
    for (int i = 0; i < static_cast<int>(folders.size()); ++i) {
        if (DisplayTitle(i) == shown) return i;
    }
    return -1;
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
    // Never a folder name, so the copy is never listed and never receives mail.
    const std::string tempPath = path + kRewriteEnding;
    std::FILE* temp = CreatePrivateFile(tempPath, true);
    if (temp == nullptr) return false;

    bool ok = WriteFolderLine(temp, std::string(kTitleWord) + " " + folder->title);
    const int64_t titleEnd = static_cast<int64_t>(::ftello(temp));
    if (ok && preambleEnd_ > preambleStart_) ok = CopyBytes(path, preambleStart_, preambleEnd_, temp);
    std::vector<int64_t> newOffsets;
    newOffsets.reserve(items.size());
    for (int i = 0; ok && i < static_cast<int>(items.size()); ++i) {
        ProgressTick();
        newOffsets.push_back(static_cast<int64_t>(::ftello(temp)));
        ok = CopyItem(i, temp);
    }
    if (!ok) {
        std::fclose(temp);
        ::unlink(tempPath.c_str());
        return false;
    }
    // One atomic rename: at every moment the folder file is either the old or the new one.
    if (!ReplaceWithWorkFile(temp, tempPath, path)) {
        StatusHook("unable to rename mail folder");
        return false;
    }
    preambleEnd_ = titleEnd + (preambleEnd_ - preambleStart_);
    preambleStart_ = titleEnd;

    // The items now stand where the copy put them, so they stay usable without a rescan.
    for (std::size_t i = 0; i < items.size(); ++i) items[i].offset = newOffsets[i];
    deletedItems.clear();
    ProgressClear();
    modified = false;
    return true;
}

}  // namespace norvane
