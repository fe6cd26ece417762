// Mail folder files (.MFL) and the folder set the Mail window works on: finding,
// creating, deleting, selecting and compressing folders, and the item list of the
// current folder with its appending, copying and reading of single messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "message/article_text.h"

namespace norvane {

// Texts of the program that belong to the folders.
inline constexpr const char* kIncomingMail = "Incoming Mail";
inline constexpr const char* kTitleWord = "/title";
// The compression work file of earlier versions; a leftover one is settled at the folder scan.
inline constexpr const char* kCompressFileName = "tempxxxx.mfl";

// One folder: its title and its file name within the mail directory.
struct MailFolder {
    std::string title;
    std::string fileName;
};

// What the item list shows as the sender of a message that names none.
inline constexpr const char* kNoSender = "(no sender)";

// One message of the current folder: the texts of its list line and where its
// "From " separator line starts in the folder file.
struct MailItem {
    std::string from;
    std::string subject;
    std::string date;
    int64_t offset = 0;
    // The date as a point in time, for the order of the list; dateKnown false when the
    // date text holds none.
    int64_t when = 0;
    bool dateKnown = false;
};

// The folder set of one Mail window. The "current" folder and item are kept as indexes
// into folders and items; every operation that inserts or removes entries keeps them
// pointing at the same folder or item, so they behave as references.
class MailFolders {
public:
    // directory: the mail directory; a '/' is appended when it does not end in one.
    explicit MailFolders(std::string directory);

    // Folders (4.1-style operations).
    bool ScanFolders();  // false when the directory could not be read
    bool CreateFolder(const std::string& title);
    bool DeleteFolder(int index);
    void SelectFolder(int index);
    int FolderIndex(const std::string& title) const;  // -1 when none
    // The folder fetched mail goes to: of the folders titled "Incoming Mail", the one with
    // the lowest file name of the form the program makes; -1 when none.
    int IncomingIndex() const;
    // The title as the folder list shows it: with the file name when another folder has
    // the same title, so the two can be told apart; DisplayIndex finds it again.
    std::string DisplayTitle(int index) const;
    int DisplayIndex(const std::string& shown) const;
    bool CompressFolder();

    // Items of the current folder.
    bool ScanFolder();
    void SelectItem(int index);
    bool DeleteItem(int index);
    bool LoadItemText(bool showAll);
    std::string ItemLine(int index, std::size_t width = 255) const;
    // Appends the message read from source (an open text file, read from its current
    // position) to the current folder; the folder file is flushed to disk before true.
    // beforeCommit is called with the separator's offset once the message is on disk and
    // before it is committed; false from it takes the message back.
    bool AppendMessage(std::FILE* source, const std::string& sender, const std::string& date,
                       const std::function<bool(int64_t)>& beforeCommit = {});
    // Copies items[index] (separator line and its lines) to target, an open file.
    bool CopyItem(int index, std::FILE* target);
    // Appends items[index] of the current folder to the end of folders[target], all or
    // nothing and on disk before true (beforeCommit as for AppendMessage). The current
    // folder and its items stay as they are.
    bool CopyItemToFolder(int index, int target,
                          const std::function<bool(int64_t)>& beforeCommit = {});
    // The copy above, and only once it is on disk the item leaves items as DeleteItem takes
    // it, so it leaves the file with the next compression. A stop in between leaves the
    // message in both folders, never in none; a failed copy leaves the item where it was.
    bool MoveItemToFolder(int index, int target,
                          const std::function<bool(int64_t)>& beforeCommit = {});

    // None when the index is -1.
    MailFolder* CurrentFolder();
    const MailFolder* CurrentFolder() const;
    MailItem* CurrentItem();
    const MailItem* CurrentItem() const;
    // Full path of a folder's file.
    std::string FolderPath(const MailFolder& folder) const;

    std::string directory;
    std::vector<MailFolder> folders;  // by title, byte-wise; a later equal title goes first
    int currentFolderIndex = -1;
    std::vector<MailItem> items;  // by date text, byte-wise; a later equal date goes first
    int currentItemIndex = -1;
    std::vector<MailItem> deletedItems;  // removed from items since the last compression
    ArticleText text;                    // the current item as the viewer shows it
    bool modified = false;               // an item was deleted; cleared by compression
    // Where the current folder's file stops reading as a folder: the byte offset and line
    // (from 1) of the first line before its first message that is neither the title nor
    // empty; -1 and 0 when there is none. Such lines are kept, and the messages after them
    // are listed.
    int64_t damagedOffset = -1;
    int64_t damagedLine = 0;

private:
    void InsertFolder(MailFolder folder);
    std::string FreeFolderName() const;
    void InsertItem(MailItem item);
    void ClearItems();

    // The bytes between the title line and the first message, kept by a compression.
    int64_t preambleStart_ = 0;
    int64_t preambleEnd_ = 0;
    // True while items hold every message of the current folder's file: only then may a
    // compression rewrite the file from them.
    bool itemsComplete_ = false;
};

// Appends one message to the folder file at path, all or nothing: the separator line, then
// what writeLines writes, synced; beforeCommit (with the separator's offset) may still
// refuse; then the separator is committed and synced. On any failure the file is cut back
// to its old length.
bool AppendToFolder(const std::string& path, const std::string& separator,
                    const std::function<bool(std::FILE*)>& writeLines,
                    const std::function<bool(int64_t)>& beforeCommit);

}  // namespace norvane
