// Arbitrary bytes as a mail folder file and as a message to append: nothing may crash,
// every item must stand at a separator line and copy out whole, and an appended message
// must read back as exactly one message whatever its lines look like.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "mail/mail_folders.h"

namespace {

using namespace norvane;

const std::string& WorkDirectory() {
    static const std::string dir = [] {
        // Memory-backed where there is such a place: every run syncs the folder to disk.
        char shm[] = "/dev/shm/norvane_fuzz_mail_XXXXXX";
        char tmp[] = "/tmp/norvane_fuzz_mail_XXXXXX";
        const char* made = ::mkdtemp(shm);
        if (made == nullptr) made = ::mkdtemp(tmp);
        if (made == nullptr) ::abort();
        return std::string(made) + "/";
    }();
    static const bool cleanup = [] {
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)cleanup;
    return dir;
}

void Write(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Check(bool condition) {
    if (!condition) ::abort();
}

void ScanAndRead(std::string_view bytes) {
    const std::string dir = WorkDirectory();
    Write(dir + "F.MFL", bytes);
    MailFolders folders(dir);
    folders.ScanFolders();
    Check(folders.folders.size() == 1);
    folders.SelectFolder(0);
    Check(folders.ScanFolder());
    for (int i = 0; i < static_cast<int>(folders.items.size()); ++i) {
        const int64_t at = folders.items[i].offset;
        Check(at >= 0 && static_cast<std::size_t>(at) < bytes.size());
        Check(bytes.substr(static_cast<std::size_t>(at), 5) == "From ");
        Check(at == 0 || bytes[static_cast<std::size_t>(at) - 1] == '\n');
        folders.SelectItem(i);
        Check(folders.LoadItemText(i % 2 == 0));
        folders.ItemLine(i, 255);
        std::FILE* target = std::tmpfile();
        Check(target != nullptr);
        Check(folders.CopyItem(i, target));
        std::fclose(target);
    }
    if (!folders.items.empty()) {
        folders.DeleteItem(0);
        Check(folders.CompressFolder());
        Check(folders.ScanFolder());
    }
}

void AppendAndReadBack(std::string_view bytes) {
    const std::string dir = WorkDirectory();
    Write(dir + "F.MFL", "/title Incoming Mail\r\n");
    Write(dir + "pop.tmp", bytes);
    MailFolders folders(dir);
    folders.ScanFolders();
    folders.SelectFolder(0);
    std::FILE* source = std::fopen((dir + "pop.tmp").c_str(), "rb");
    Check(source != nullptr);
    Check(folders.AppendMessage(source, "fuzz sender", "fuzz date"));
    std::fclose(source);
    Check(folders.ScanFolder());
    Check(folders.items.size() == (bytes.empty() ? 0u : 1u));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ScanAndRead(bytes);
    AppendAndReadBack(bytes);
    return 0;
}
