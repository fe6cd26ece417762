// The record of the POP messages already stored in a folder, one file per server and user
// in the mail directory, so that no message is stored twice however a fetch ended.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace norvane {

// The ending of the record files; never a folder's ending, so no folder scan lists them.
inline constexpr const char* kFetchRecordEnding = ".uidl";

// Lines of the file, CR LF ended, each opened by a tag word:
//   "+ <uid>"                          the message is stored in a folder
//   "? <dev> <ino> <offset> <uid> <folder path>"  the message was being appended to the
//                                      folder file (device, inode) at that offset
// A "?" entry is settled by looking at the folder: the append is complete when the byte at
// the offset is the "F" of a committed separator line (see AppendMessage).
class FetchRecord {
public:
    FetchRecord(std::string directory, const std::string& host, const std::string& user);
    // For a record file found in the directory.
    explicit FetchRecord(std::string path);

    const std::string& Path() const { return path_; }
    // Reads the record (a missing file is an empty one) and settles its "?" entries;
    // false when the file exists and could not be read.
    bool Load();
    bool Stored(const std::string& uid) const { return stored_.count(uid) != 0; }

    // Both append one line and force it to disk before they return true.
    bool NotePending(const std::string& uid, const std::string& folderPath, int64_t offset);
    bool NoteStored(const std::string& uid);
    // Rewrites the record with only the stored ids in keep, replacing the file in one step.
    bool KeepOnly(const std::set<std::string>& keep);

    // The file name of the record of a server and user: "pop-HOST-USER.uidl" (a server is
    // its host, whichever port it is reached at), with
    // every byte that is not a letter, digit, '.', '_' or '-' written as '_'.
    static std::string FileName(const std::string& host, const std::string& user);

private:
    bool AppendLine(const std::string& line);

    std::string path_;
    std::set<std::string> stored_;
    std::set<std::string> settled_;  // "?" entries found complete, not yet written as "+"
};

// Settles the "?" entries of every record file of the directory, before anything may
// rewrite a folder file (a compression moves the offsets they point at).
void SettleFetchRecords(const std::string& directory);

}  // namespace norvane
