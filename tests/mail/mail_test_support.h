// Helpers of the mail tests: a private mail directory per test and whole-file reads and
// writes, so each case states a folder file as bytes and checks what became of them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "mail/mail_folders.h"

namespace norvane::testing {

class TempMailDir {
public:
    TempMailDir() {
        char pattern[] = "/tmp/norvane-mail-XXXXXX";
        path_ = ::mkdtemp(pattern);
        path_ += '/';
    }
    ~TempMailDir() { std::filesystem::remove_all(path_); }
    TempMailDir(const TempMailDir&) = delete;
    TempMailDir& operator=(const TempMailDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Joins lines with CR LF after each, as the program writes its files.
inline std::string CrLf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

// A MailFolders over dir holding one folder file name with the given bytes, selected and
// scanned.
inline void LoadOneFolder(MailFolders& folders, const TempMailDir& dir, const std::string& name,
                          const std::string& bytes) {
    WriteFile(dir.File(name), bytes);
    folders.ScanFolders();
    folders.SelectFolder(0);
    folders.ScanFolder();
}

inline std::vector<std::string> Subjects(const MailFolders& folders) {
    std::vector<std::string> out;
    for (const MailItem& item : folders.items) out.push_back(item.subject);
    return out;
}

}  // namespace norvane::testing
