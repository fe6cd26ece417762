// The one-step rewrite of a file: a private temporary beside the target, the old file whole
// until the rename, links followed, leftovers of a crash removed.
#include "core/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace norvane {
namespace {

namespace fs = std::filesystem;

// Exercises the replacement of a file inside a fresh directory per test. Each test writes files,
// runs a replacement or the clean-up, and then compares both the contents and the full list of
// names, so a stray temporary shows up even when the contents are right. The object form goes
// through Begin, Write and Commit in that order, and dropping it before Commit abandons the
// change; ReplaceFileContents does the whole in one call and can be made to fail at a chosen step.
class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/norvane_replace_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // The slash at the end lets Path simply append a name.
        dir = std::string(pattern) + "/";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return dir + name; }
    // A file that cannot be opened reads as an empty string, so tests that care whether it exists
    // check Entries or fs::exists.
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void Write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary and closes at the end of the statement, so the bytes are there
        // for the next call.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename());
        }
        // Directory order is unspecified; sorting is by byte value, which puts upper-case names
        // before lower-case ones.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir;
};

TEST_F(ReplaceFileTest, TheTemporaryIsPrivateAndNeverLooksLikeAFolder) {
    Write("NEWS.INI", "old\r\n");
    ::chmod(Path("NEWS.INI").c_str(), 0644);
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(Path("NEWS.INI")));
    EXPECT_EQ(replacement.TemporaryPath(), Path("NEWS.$$$"));
    struct stat info;
    ASSERT_EQ(::stat(replacement.TemporaryPath().c_str(), &info), 0);
    // The target has mode 0644 at this point, so the temporary's mode is its own and not copied
    // from the file it will replace.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(replacement.Write("new\r\n"));
    // Until the rename the old file is the one on disk.
    EXPECT_EQ(Read("NEWS.INI"), "old\r\n");
    ASSERT_TRUE(replacement.Commit());
    EXPECT_EQ(Read("NEWS.INI"), "new\r\n");
    // The rename uses up the temporary, leaving one name.
    EXPECT_EQ(Entries(), std::vector<std::string>{"NEWS.INI"});

    // The last extension is replaced, whatever its case: a.b.MFL gives a.b.$$$. A name still
    // holding .MFL could be taken for a mail folder if a crash left it behind.
    for (const char* name : {"INBOX.MFL", "tempxxxx.mfl", "a.b.MFL"}) {
        EXPECT_TRUE(
            IsReplacementTemporaryName(fs::path(TemporaryFileFor(Path(name))).filename().string()))
            << name;
        EXPECT_EQ(TemporaryFileFor(Path(name)).find(".MFL"), std::string::npos) << name;
    }
}

TEST_F(ReplaceFileTest, EveryFailureLeavesTheOldFileAndNoTemporary) {
    // One fault for each step up to the rename. The file is written anew on each pass, so one
    // failed pass cannot disturb the next.
    for (ReplaceFault fault : {ReplaceFault::kCreate, ReplaceFault::kWrite, ReplaceFault::kSync,
                               ReplaceFault::kRename}) {
        Write("F.MFL", "old");
        EXPECT_FALSE(ReplaceFileContents(Path("F.MFL"), "new", fault)) << int(fault);
        EXPECT_EQ(Read("F.MFL"), "old") << int(fault);
        EXPECT_EQ(Entries(), std::vector<std::string>{"F.MFL"}) << int(fault);
    }
    // Dropped before Commit: as if nothing happened.
    {
        FileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(Path("F.MFL")));
        // The object goes out of scope right after this, and its destructor removes the
        // half-written temporary.
        replacement.Write("half");
    }
    EXPECT_EQ(Read("F.MFL"), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"F.MFL"});
}

TEST_F(ReplaceFileTest, ALeftoverTemporaryOrALinkInItsPlaceIsNotWrittenThrough) {
    Write("NEWS.PRM", "old");
    Write("elsewhere", "keep");
    // The link has exactly the name the temporary will get. Opening it for writing would overwrite
    // "elsewhere"; the listing below shows that the link itself is gone.
    fs::create_symlink(Path("elsewhere"), Path("NEWS.$$$"));
    ASSERT_TRUE(ReplaceFileContents(Path("NEWS.PRM"), "new"));
    EXPECT_EQ(Read("NEWS.PRM"), "new");
    EXPECT_EQ(Read("elsewhere"), "keep");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"NEWS.PRM", "elsewhere"}));
}

TEST_F(ReplaceFileTest, ALinkedFileIsReplacedAndTheLinkStays) {
    fs::create_directories(Path("dots"));
    Write("dots/news.ini", "old");
    // The target is relative and so is resolved from the link's own directory.
    fs::create_symlink("dots/news.ini", Path("NEWS.INI"));
    ASSERT_TRUE(ReplaceFileContents(Path("NEWS.INI"), "new"));
    // A rename onto the link's path would have put a plain file there and left dots/news.ini old.
    // The temporary belongs beside the real file, where the last check looks for leftovers.
    EXPECT_TRUE(fs::is_symlink(Path("NEWS.INI")));
    EXPECT_EQ(Read("dots/news.ini"), "new");
    EXPECT_FALSE(fs::exists(Path("dots/news.$$$")));
}

TEST_F(ReplaceFileTest, LeftoversOfACrashAreRemoved) {
    Write("NEWS.$$$", "half");
    Write("ABCD1234.$$$", "half a folder");
    Write("INBOX.MFL", "mail");
    Write("NEWS.PRM", "settings");
    fs::create_directories(Path("dir.$$$"));
    fs::create_symlink(Path("INBOX.MFL"), Path("link.$$$"));
    // Only the two regular files count. A directory or a link with the same ending is left alone,
    // and files with other endings are not touched.
    EXPECT_EQ(RemoveReplacementLeftovers(dir), 2);
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"INBOX.MFL", "NEWS.PRM", "dir.$$$", "link.$$$"}));
}

}  // namespace
}  // namespace norvane
