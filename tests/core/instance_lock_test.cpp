// One reader per mail directory: a second one is refused and touches nothing, a killed
// reader's lock is gone with it, and the lock file itself is never followed through a link.
#include "core/instance_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/other_reader.h"
#include "core/settings.h"
#include "core/text.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// Checks who may use a mail directory, with OtherReader as the rival and this process as the
// reader under test. Most of it goes through LoadSettings, which claims the directory named by
// -maildir and leaves the outcome in MailDirectoryClaim; some checks call ClaimMailDirectory
// directly. The claim outlives a single call, so it is released around each test and before each
// table case.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReleaseMailDirectory();
        ResetSettings();
        char pattern[] = "/tmp/norvane_lock_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
    }
    // The claim is released before its directory is deleted, and the arguments are emptied so that
    // the next test doesn't inherit this -maildir.
    void TearDown() override {
        ReleaseMailDirectory();
        SetProcessArguments({}, {});
        ResetSettings();
        fs::remove_all(dir);
    }
    // The arguments must be set before LoadSettings, which takes the directory to claim from them.
    void Load() {
        SetProcessArguments({"-maildir=" + dir}, {"HOME=/nonexistent"});
        LoadSettings();
    }
    std::string dir;
};

TEST_F(InstanceLockTest, ASecondReaderIsRefusedAndTouchesNothingUntilTheFirstIsGone) {
    // The first reader is halfway through a rewrite of NEWS.INI.
    std::ofstream(dir + "NEWS.$$$") << "half of the first reader's NEWS.INI";
    std::ofstream(dir + "NEWS.PRM") << "site = first.site\r\n";
    OtherReader first(dir);
    ASSERT_TRUE(first.Owns());

    Load();
    EXPECT_EQ(MailDirectoryClaim(), MailDirClaim::kInUse);
    EXPECT_EQ(ReadAll(dir + "NEWS.$$$"), "half of the first reader's NEWS.INI")
        << "the other reader's temporary file is no leftover";
    EXPECT_EQ(ReadAll(dir + "NEWS.PRM"), "site = first.site\r\n");
    EXPECT_EQ(ClaimMailDirectory(dir), MailDirClaim::kInUse) << "asking again changes nothing";

    // The same Load that was refused now succeeds, and with ownership comes the right to delete
    // NEWS.$$$, which the refused load had to leave alone.
    first.Kill();
    Load();
    EXPECT_EQ(MailDirectoryClaim(), MailDirClaim::kOwned) << "the killed reader's lock is gone";
    EXPECT_FALSE(fs::exists(dir + "NEWS.$$$")) << "now it is a leftover of a crash";
    EXPECT_EQ(ReadAll(dir + kLockFileName), std::to_string(::getpid()) + "\n");
    EXPECT_EQ(ClaimMailDirectory(dir), MailDirClaim::kOwned) << "the own lock is no rival";

    OtherReader third(dir);
    EXPECT_FALSE(third.Owns()) << "while this process runs, the next one is refused";
}

TEST_F(InstanceLockTest, WithoutALockFileTheReaderRunsUnguarded) {
    struct Case {
        const char* name;
        std::string mailDir;
        bool linkTheLockFile;
    };
    const std::vector<Case> cases = {
        {"a directory that does not exist", dir + "missing/", false},
        {"the lock file is a link", dir, true},
    };
    for (const Case& c : cases) {
        ReleaseMailDirectory();
        // The link's target doesn't exist, so opening the lock file through the link with creation
        // allowed would make "victim" appear. The first case leaves no lock file in dir that could
        // block creating the link.
        if (c.linkTheLockFile) fs::create_symlink(dir + "victim", dir + kLockFileName);
        EXPECT_EQ(ClaimMailDirectory(c.mailDir), MailDirClaim::kUnlocked) << c.name;
        EXPECT_FALSE(fs::exists(dir + "victim")) << c.name << ": the link is not followed";
    }
}

}  // namespace
}  // namespace norvane
