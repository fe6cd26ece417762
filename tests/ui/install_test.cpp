// Installing: cmake --install puts the program, its help, its icon and a valid desktop
// entry in their usual places under the prefix.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// A fresh prefix, removed again whatever the test's outcome.
struct TemporaryPrefix {
    TemporaryPrefix() { fs::remove_all(path); }
    ~TemporaryPrefix() { fs::remove_all(path); }
    const fs::path path =
        fs::temp_directory_path() / ("norvane-install-" + std::to_string(getpid()));
};

TEST(Install, PutsProgramHelpIconAndDesktopEntryInTheirPlaces) {
    const TemporaryPrefix temporary;
    const fs::path& prefix = temporary.path;
    ASSERT_EQ(Shell(std::string("'") + NORVANE_CMAKE + "' --install '" + NORVANE_BINARY_DIR +
                    "' --prefix '" + prefix.string() + "'"),
              0);
    for (const char* file :
         {"bin/norvane", "share/norvane/help/norvane.html", "share/norvane/help/using-help.html",
          "share/applications/norvane.desktop", "share/icons/hicolor/scalable/apps/norvane.svg",
          "share/icons/hicolor/48x48/apps/norvane.png",
          "share/icons/hicolor/256x256/apps/norvane.png"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    }
    struct stat info {};
    ASSERT_EQ(stat((prefix / "bin/norvane").c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);

    if (Shell("command -v desktop-file-validate") != 0) {
        GTEST_SKIP() << "desktop-file-validate is not installed";
    }
    EXPECT_EQ(Shell("desktop-file-validate '" +
                    (prefix / "share/applications/norvane.desktop").string() + "'"),
              0);
}

}  // namespace
