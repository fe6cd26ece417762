// Installing: cmake --install puts the program, its help, its icon and a valid desktop
// entry in their usual places under the prefix; cpack makes a Debian package of the same
// that declares the libraries the program needs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives the raw status of std::system, which is 0 on success; other values are not plain exit
// codes, so callers compare with 0 only. The redirection binds to the last command of an "&&"
// chain.
int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Gives what the command writes to its standard output. The exit status and the error output are
// dropped, so a command that fails or cannot start shows only as empty or short text.
std::string Output(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        std::array<char, 512> buffer;
        while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
            // The buffer has no terminating zero, so just the bytes read are appended.
            text.append(buffer.data(), got);
        }
        ::pclose(pipe);
    }
    return text;
}

// Keeps spaces and shell characters in a path from being interpreted. The path itself must hold no
// single quote, which would end the quoting.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A fresh prefix, removed again whatever the test's outcome.
struct TemporaryPrefix {
    // Runs on the early returns of ASSERT and GTEST_SKIP too.
    ~TemporaryPrefix() { fs::remove_all(path); }
    explicit TemporaryPrefix(const std::string& kind = "install") : path(MakePath(kind)) {
        // Clears what an earlier process with the same id may have left. The directory is not
        // created here; the command that is given the path does that.
        fs::remove_all(path);
    }
    static fs::path MakePath(const std::string& kind) {
        // The kind keeps two prefixes of one test apart and the process id keeps parallel runs
        // apart, as in "norvane-package-4711". It is static because it runs while the members are
        // still being initialised.
        return fs::temp_directory_path() / ("norvane-" + kind + "-" + std::to_string(getpid()));
    }
    const fs::path path;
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
    // Being a regular file says nothing of the mode, so the owner's execute bit is checked by
    // itself.
    EXPECT_TRUE(info.st_mode & S_IXUSR);

    // This comes after the file checks, so they have run even where the validator is missing.
    if (Shell("command -v desktop-file-validate") != 0) {
        GTEST_SKIP() << "desktop-file-validate is not installed";
    }
    EXPECT_EQ(Shell("desktop-file-validate '" +
                    (prefix / "share/applications/norvane.desktop").string() + "'"),
              0);
}

TEST(Install, TheDebianPackageInstallsAValidDesktopEntryAndMetainfo) {
    for (const char* tool :
         {"cpack", "dpkg-deb", "dpkg-shlibdeps", "appstreamcli", "desktop-file-validate"}) {
        if (Shell(std::string("command -v ") + tool) != 0) {
            GTEST_SKIP() << tool << " is not installed (scripts/deps.sh installs it)";
        }
    }
    const TemporaryPrefix output("package");
    const TemporaryPrefix root("package-root");
    // Takes the cpack that stands beside the configured cmake, whatever the PATH would find.
    const fs::path cpack = fs::path(NORVANE_CMAKE).parent_path() / "cpack";
    // cpack reads its configuration from the current directory, hence the cd into the build tree.
    ASSERT_EQ(Shell("cd '" + std::string(NORVANE_BINARY_DIR) + "' && " + Quoted(cpack) +
                    " -G DEB -B " + Quoted(output.path)),
              0);
    fs::path package;
    for (const auto& entry : fs::directory_iterator(output.path)) {
        // The package is found by its extension, so the test need not know the rest of the file
        // name.
        if (entry.path().extension() == ".deb") package = entry.path();
    }
    ASSERT_FALSE(package.empty()) << "no .deb in " << output.path;

    // The libraries come from dpkg-shlibdeps, not from a list kept by hand.
    const std::string depends = Output("dpkg-deb -f " + Quoted(package) + " Depends");
    for (const char* library : {"libqt6widgets6", "libssl3", "libc6"}) {
        // A part of the name is enough: "libssl3t64 (>= 3.0.0)" also satisfies "libssl3".
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    }
    // dpkg-deb ends the field with a line break, which Output keeps.
    EXPECT_EQ(Output("dpkg-deb -f " + Quoted(package) + " Package"), "norvane\n");

    // Unpacks the files without installing the package, so it needs no root rights and runs no
    // package scripts.
    ASSERT_EQ(Shell("dpkg-deb -x " + Quoted(package) + " " + Quoted(root.path)), 0);
    const fs::path usr = root.path / "usr";
    for (const char* file :
         {"bin/norvane", "share/applications/norvane.desktop",
          "share/metainfo/org.norvane.Norvane.metainfo.xml", "share/norvane/help/norvane.html",
          "share/icons/hicolor/scalable/apps/norvane.svg"}) {
        EXPECT_TRUE(fs::is_regular_file(usr / file)) << file;
    }
    EXPECT_EQ(Shell("desktop-file-validate " + Quoted(usr / "share/applications/norvane.desktop")),
              0);
    const fs::path metainfo = usr / "share/metainfo/org.norvane.Norvane.metainfo.xml";
    // With --no-net the result does not depend on a connection. Shell throws the validator's
    // messages away, so on failure the command runs a second time to put them in the report.
    EXPECT_EQ(Shell("appstreamcli validate --no-net " + Quoted(metainfo)), 0)
        << Output("appstreamcli validate --no-net " + Quoted(metainfo));
    // The software centre finds the program through the desktop entry the metainfo names.
    EXPECT_NE(Output("cat " + Quoted(metainfo))
                  .find("<launchable type=\"desktop-id\">norvane.desktop</launchable>"),
              std::string::npos);
}

}  // namespace
