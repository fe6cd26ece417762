// Arbitrary bytes as settings lines and as a NEWS.PRM file: nothing may crash, and a file
// the program rewrote must read back to the same settings, and every password unscrambles
// to what was scrambled.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "core/netware.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/viewer_font.h"

namespace {

using namespace norvane;

const std::string& WorkDirectory() {
    // Never destroyed: the exit handler still needs it after static destructors ran.
    static const std::string* dir = [] {
        char pattern[] = "/tmp/norvane_fuzz_settings_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) ::abort();
        auto* path = new std::string(std::string(made) + "/");
        // libFuzzer ends with exit(), so the work files go with the process.
        std::atexit([] {
            const std::string& work = WorkDirectory();
            for (const char* name : {"NEWS.PRM", "AGAIN.PRM", "NEWS.$$$", "AGAIN.$$$"}) {
                ::unlink((work + name).c_str());
            }
            ::rmdir(work.c_str());
        });
        return path;
    }();
    return *dir;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ResetAll() {
    ResetSettings();
    ResetViewerFontState();
    ResetNetWareIdentity();
}

bool AllLinesFit(const std::string& file) {
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t end = file.find("\r\n", start);
        if (end == std::string::npos) end = file.size();
        if (end - start > kMaxText) return false;
        start = end + 2;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    ResetAll();
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        std::string_view line = input.substr(start, end - start).substr(0, kMaxText);
        SplitSettingLine(line);
        ApplySettingLine(line);
        start = end + 1;
    }

    // Read the bytes as a file, rewrite it, and read the rewrite back.
    ResetAll();
    const std::string first = WorkDirectory() + "NEWS.PRM";
    const std::string second = WorkDirectory() + "AGAIN.PRM";
    WriteBytes(first, input);
    ReadSettingsFile(first, false);
    if (!WriteSettingsFile(first)) ::abort();
    std::string written = ReadBytes(first);

    ResetAll();
    ReadSettingsFile(first, true);
    GetSettings().lockedKeys.clear();
    WriteBytes(second, written);
    if (!WriteSettingsFile(second)) ::abort();
    // A line longer than a text arrives in pieces on reading, so only fitting lines must
    // reproduce themselves.
    if (AllLinesFit(written) && ReadBytes(second) != written) ::abort();

    // Every password comes back as it was typed.
    if (UnscramblePassword(ScramblePassword(input)) != input) ::abort();
    UnscramblePassword(input);
    return 0;
}
