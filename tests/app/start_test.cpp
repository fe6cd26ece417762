// The start of the program as main runs it: Qt's own options and other programs' variables
// change no setting, and a second reader on a mail directory is refused before it touches a
// file there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/instance_lock.h"
#include "core/other_reader.h"
#include "core/settings.h"
#include "core/text.h"
#include "ui/platform/user_dialogs.h"

// Runs the program's whole start in one test, with hand-built argument and environment arrays,
// while another reader already owns the mail directory. That reader must hold the lock before
// NorvaneMain is called, for it is what leads the run to its single message box, which
// ScriptedDialogs records. Afterwards the test compares the settings, the box and the files on
// disk, and only then restores the dialogs and removes the directory.
int NorvaneMain(int argc, char** argv, char** envp);

namespace norvane {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the \r\n of the settings file for an exact comparison; a file that can't be
// opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Start, QtOptionsAndForeignVariablesAreNoSettingsAndASecondReaderIsRefused) {
    // mkdtemp writes the real name over the Xs, so this must be a writable array.
    char pattern[] = "/tmp/norvane_start_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = std::string(pattern) + "/";
    std::ofstream(dir + "NEWS.PRM") << "site = file.site\r\n";
    std::ofstream(dir + "NEWS.$$$") << "the first reader's rewrite";
    OtherReader first(dir);
    ASSERT_TRUE(first.Owns());

    auto dialogs = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& scripted = *dialogs;
    std::string style;
    // The test makes no QApplication of its own, so the style is read during the run, while the
    // box is being asked.
    scripted.onAsk = [&](const ScriptedDialogs::Record&) {
        style = QApplication::style()->name().toStdString();
    };
    // Ownership moves away here; scripted still refers to the same object, so its records are read
    // before ResetUserDialogs.
    SetUserDialogs(std::move(dialogs));

    // Qt's options, each with its value, around the program's own parameters.
    std::vector<std::string> arguments = {"norvane",      "-style",          "Fusion",
                                          "-platform",    "offscreen",       "-reverse",
                                          "-session",     "saved-session-1", "-maildir=" + dir,
                                          "news.example", "-title-format=2"};
    std::vector<std::string> environment = {"TIMEOUT=5", "SITE=env.site", "OPTIONS=5",
                                            "NNTPSERVER=other.example", "HOME=/nonexistent"};
    std::vector<char*> argv, envp;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    // argc is 11 here while argv has 12 entries, the last being the null pointer that ends the
    // list.
    EXPECT_EQ(NorvaneMain(static_cast<int>(arguments.size()), argv.data(), envp.data()), 0);

    EXPECT_EQ(CommandLineParameters(),
              (std::vector<std::string>{"-maildir=" + dir, "news.example", "-title-format=2"}));
    const Settings& s = GetSettings();
    EXPECT_EQ(s.nntpHost, "news.example") << "not Fusion, nor the NNTPSERVER value";
    EXPECT_EQ(s.site, "file.site");
    EXPECT_EQ(s.timeout, 600);
    EXPECT_EQ(s.options, 0);
    EXPECT_EQ(s.titleFormat, 2);
    EXPECT_EQ(style, "fusion") << "Qt took its own option";

    ASSERT_EQ(scripted.records.size(), 1u) << "nothing but the one box";
    EXPECT_NE(scripted.records[0].text.find("is already running with this mail directory"),
              std::string::npos)
        << scripted.records[0].text;
    EXPECT_EQ(ReadAll(dir + "NEWS.PRM"), "site = file.site\r\n");
    EXPECT_EQ(ReadAll(dir + "NEWS.$$$"), "the first reader's rewrite");
    EXPECT_FALSE(fs::exists(dir + "NEWS.INI"));

    ResetUserDialogs();
    first.Kill();
    ReleaseMailDirectory();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace norvane
