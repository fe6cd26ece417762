// The folder set: finding folder files and their titles, creating, deleting and
// selecting folders, and compressing a folder so that nothing but the deleted messages
// goes and a failure leaves the file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "mail/mail_folders.h"
#include "mail_test_support.h"

namespace norvane {
namespace {

using testing::CrLf;
using testing::ReadFile;
using testing::TempMailDir;
using testing::WriteFile;

// Titles come out in list order, so comparing the result with an expected vector checks the
// sorting as well as the content.
std::vector<std::string> Titles(const MailFolders& folders) {
    std::vector<std::string> out;
    for (const MailFolder& f : folders.folders) out.push_back(f.title);
    return out;
}

TEST(ScanFolders, TakesTitleFromFirstLineOrBracketsTheFileName) {
    struct Case {
        const char* what;
        std::string firstBytes;
        std::string title;
    };
    // The word counts only when a blank or the line end follows it, so "/titleWork" falls back to
    // the bracketed file name. Blanks before the word and between word and title are dropped,
    // while blanks after the title belong to it.
    const std::vector<Case> cases = {
        {"title line", "/title Work\r\n", "Work"},
        {"title word alone gives the empty title", "/title\r\n", ""},
        {"blanks after the word are skipped", "/title    Work\r\n", "Work"},
        {"trailing blanks stay", "/title Work  \r\n", "Work  "},
        {"line end LF alone", "/title Work\n", "Work"},
        {"no line end at all", "/title Work", "Work"},
        {"leading blanks before the word", "  /title Work\r\n", "Work"},
        {"no title line", "From a Mon\r\nSubject: x\r\n", "[F.MFL]"},
        {"word glued to the title", "/titleWork\r\n", "[F.MFL]"},
        {"empty file", "", "[F.MFL]"},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case keeps the file of the case before out of the scan, which
        // the folder count of one relies on.
        TempMailDir dir;
        WriteFile(dir.File("F.MFL"), c.firstBytes);
        MailFolders folders(dir.Path());
        EXPECT_TRUE(folders.ScanFolders());
        ASSERT_EQ(folders.folders.size(), 1u) << c.what;
        EXPECT_EQ(folders.folders[0].title, c.title) << c.what;
        EXPECT_EQ(folders.folders[0].fileName, "F.MFL") << c.what;
    }
}

TEST(ScanFolders, FindsEveryCaseOfTheExtensionAndNothingElse) {
    TempMailDir dir;
    WriteFile(dir.File("a.MFL"), "/title A\r\n");
    WriteFile(dir.File("b.mfl"), "/title B\r\n");
    WriteFile(dir.File("c.Mfl"), "/title C\r\n");
    WriteFile(dir.File("d.txt"), "/title D\r\n");
    WriteFile(dir.File("e.MFL.bak"), "/title E\r\n");
    WriteFile(dir.File("mfl"), "/title F\r\n");
    ::mkdir(dir.File("g.MFL").c_str(), 0700);
    MailFolders folders(dir.Path());
    ASSERT_TRUE(folders.ScanFolders());
    // Three of the seven entries qualify: the extension must end the name, its dot included, in
    // upper or lower case. The directory g.MFL has a fitting name, but taking it would add a
    // fourth title.
    EXPECT_EQ(Titles(folders), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(ScanFolders, OrdersTitlesByteByByte) {
    TempMailDir dir;
    WriteFile(dir.File("1.MFL"), "/title b\r\n");
    WriteFile(dir.File("2.MFL"), "/title B\r\n");
    // The bytes 0xE9 are above ASCII, so a comparison using signed characters would put this title
    // first instead of last. The letter t is no hex digit and therefore ends the first escape.
    WriteFile(dir.File("3.MFL"), "/title \xE9t\xE9\r\n");
    WriteFile(dir.File("4.MFL"), "/title A\r\n");
    WriteFile(dir.File("5.MFL"), "/title [\r\n");
    MailFolders folders(dir.Path());
    ASSERT_TRUE(folders.ScanFolders());
    // The order follows the byte values: A is 0x41, B 0x42, [ 0x5B, b 0x62 and the last title
    // starts with 0xE9. An order that ignored case would put B and b next to each other.
    EXPECT_EQ(Titles(folders), (std::vector<std::string>{"A", "B", "[", "b", "\xE9t\xE9"}));
    // The lookup tells case apart too: B and b are different folders at different places, and a
    // title that is not in the list gives -1.
    EXPECT_EQ(folders.FolderIndex("B"), 1);
    EXPECT_EQ(folders.FolderIndex("b"), 3);
    EXPECT_EQ(folders.FolderIndex("C"), -1);
}

TEST(ScanFolders, MissingDirectoryGivesNoFolders) {
    MailFolders folders("/nonexistent/norvane-mail");
    EXPECT_FALSE(folders.ScanFolders());
    EXPECT_TRUE(folders.folders.empty());
}

TEST(CreateFolder, WritesTitleLineUnderARandomName) {
    TempMailDir dir;
    MailFolders folders(dir.Path());
    ASSERT_TRUE(folders.CreateFolder("Incoming Mail"));
    ASSERT_EQ(folders.folders.size(), 1u);
    const MailFolder& made = folders.folders[0];
    EXPECT_EQ(made.title, "Incoming Mail");
    // Twelve characters are the four of MAIL, four hex digits and the four of the extension. The
    // check comes first because the substr calls below need a name of at least that length.
    ASSERT_EQ(made.fileName.size(), 12u);
    EXPECT_EQ(made.fileName.substr(0, 4), "MAIL");
    // The search starts behind MAIL and stops at the first character that is no upper-case hex
    // digit. Getting 8 means that positions 4 to 7 are all such digits and that the dot follows.
    EXPECT_EQ(made.fileName.find_first_not_of("0123456789ABCDEF", 4), 8u);
    EXPECT_EQ(made.fileName.substr(8), ".MFL");
    EXPECT_EQ(ReadFile(dir.File(made.fileName)), "/title Incoming Mail\r\n");

    // Read back by a fresh scan, the folder is the same.
    MailFolders again(dir.Path());
    again.ScanFolders();
    EXPECT_EQ(Titles(again), (std::vector<std::string>{"Incoming Mail"}));
}

TEST(CreateFolder, KeepsTheFirst80Characters) {
    TempMailDir dir;
    MailFolders folders(dir.Path());
    const std::string title(100, 'x');
    ASSERT_TRUE(folders.CreateFolder(title));
    // Of the 100 characters 80 are kept, and the list and the file must be cut alike, or a later
    // scan would show another title than the one in memory.
    EXPECT_EQ(folders.folders[0].title, title.substr(0, 80));
    EXPECT_EQ(ReadFile(dir.File(folders.folders[0].fileName)), "/title " + title.substr(0, 80) + "\r\n");
}

TEST(CreateFolder, EqualTitlesAreBothListedAndTheLaterIsFound) {
    TempMailDir dir;
    MailFolders folders(dir.Path());
    ASSERT_TRUE(folders.CreateFolder("Same"));
    const std::string first = folders.folders[0].fileName;
    ASSERT_TRUE(folders.CreateFolder("Same"));
    ASSERT_EQ(folders.folders.size(), 2u);
    EXPECT_NE(folders.folders[0].fileName, folders.folders[1].fileName);
    // The second folder went in before its equal, which moved the first from index 0 to 1. The
    // lookup by title gives index 0, so it finds the newer folder.
    EXPECT_EQ(folders.folders[1].fileName, first);
    EXPECT_EQ(folders.FolderIndex("Same"), 0);
}

TEST(CreateFolder, KeepsTheCurrentFolderWhenInsertingBeforeIt) {
    TempMailDir dir;
    MailFolders folders(dir.Path());
    ASSERT_TRUE(folders.CreateFolder("M"));
    folders.SelectFolder(0);
    // A sorts before M, so the insertion moves M from index 0 to 1. The current index has to move
    // along, or it would now name the new folder.
    ASSERT_TRUE(folders.CreateFolder("A"));
    ASSERT_NE(folders.CurrentFolder(), nullptr);
    EXPECT_EQ(folders.CurrentFolder()->title, "M");
    EXPECT_EQ(folders.currentFolderIndex, 1);
}

TEST(CreateFolder, FailsWithoutTheDirectory) {
    MailFolders folders("/nonexistent/norvane-mail/");
    EXPECT_FALSE(folders.CreateFolder("X"));
    EXPECT_TRUE(folders.folders.empty());
}

TEST(DeleteFolder, RemovesFileAndEntryAndLeavesNoCurrentFolder) {
    TempMailDir dir;
    testing::WriteFile(dir.File("A.MFL"), CrLf({"/title A", "From x Mon", "Subject: s", ""}));
    testing::WriteFile(dir.File("B.MFL"), CrLf({"/title B"}));
    MailFolders folders(dir.Path());
    folders.ScanFolders();
    // A folder, an item and its text are all loaded first, so that the deletion has something to
    // clear at each of the three levels.
    folders.SelectFolder(0);
    ASSERT_TRUE(folders.ScanFolder());
    ASSERT_EQ(folders.items.size(), 1u);
    folders.SelectItem(0);
    ASSERT_TRUE(folders.LoadItemText(false));

    // With two folders the valid indexes are 0 and 1, so 2 is the first one past the end. The
    // refused calls must leave the list alone, as the deletion of index 0 after them still expects
    // A there.
    EXPECT_FALSE(folders.DeleteFolder(2));
    EXPECT_FALSE(folders.DeleteFolder(-1));
    ASSERT_TRUE(folders.DeleteFolder(0));
    EXPECT_EQ(folders.CurrentFolder(), nullptr);
    EXPECT_EQ(folders.currentFolderIndex, -1);
    EXPECT_EQ(folders.CurrentItem(), nullptr);
    EXPECT_TRUE(folders.items.empty());
    EXPECT_TRUE(folders.text.lines.Empty());
    EXPECT_FALSE(FileExists(dir.File("A.MFL")));
    EXPECT_EQ(Titles(folders), (std::vector<std::string>{"B"}));
}

TEST(DeleteFolder, AFileThatIsGoneStillLeavesTheList) {
    TempMailDir dir;
    testing::WriteFile(dir.File("A.MFL"), CrLf({"/title A"}));
    MailFolders folders(dir.Path());
    folders.ScanFolders();
    std::remove(dir.File("A.MFL").c_str());
    // The result reports that the file could not be removed, yet the entry goes all the same.
    // False therefore does not mean that the list is unchanged.
    EXPECT_FALSE(folders.DeleteFolder(0));
    EXPECT_TRUE(folders.folders.empty());
}

TEST(SelectFolder, InvalidIndexLeavesNoneAndEmptiesItems) {
    TempMailDir dir;
    MailFolders folders(dir.Path());
    testing::LoadOneFolder(folders, dir, "A.MFL", CrLf({"/title A", "From x Mon", ""}));
    ASSERT_EQ(folders.items.size(), 1u);
    // Only index 0 exists. Each round first selects it and reads its item again, so every invalid
    // index meets a filled state and not the one emptied by the round before.
    for (int index : {1, -1, 99}) {
        folders.SelectFolder(0);
        folders.ScanFolder();
        folders.SelectItem(0);
        folders.SelectFolder(index);
        EXPECT_EQ(folders.currentFolderIndex, -1);
        EXPECT_EQ(folders.CurrentFolder(), nullptr);
        EXPECT_EQ(folders.CurrentItem(), nullptr);
        EXPECT_TRUE(folders.items.empty());
        // Without a current folder there is nothing to read, which counts as done.
        EXPECT_TRUE(folders.ScanFolder());
    }
}

// Five messages in a folder, with dates in file order so that items follow it.
class CompressTest : public ::testing::Test {
protected:
    // The dates run from 2024-01 to 2024-05, so item index i holds message i + 1. Each body ends
    // in a quoted From line, which must not count as a separator: the check for five items would
    // fail if it did.
    void SetUp() override {
        std::vector<std::string> lines = {"/title Box"};
        for (int i = 1; i <= 5; ++i) {
            std::string n = std::to_string(i);
            lines.push_back("From sender" + n + " 2024-0" + n);
            lines.push_back("Subject: message " + n);
            lines.push_back("Date: 2024-0" + n);
            lines.push_back("");
            lines.push_back("body of " + n);
            lines.push_back(">From the quoted line " + n);
        }
        original = CrLf(lines);
        path = dir.File("BOX.MFL");
        testing::LoadOneFolder(folders, dir, "BOX.MFL", original);
        ASSERT_EQ(folders.items.size(), 5u);
    }

    // Gives the bytes of message i, counted from 1, as SetUp wrote them. The two must stay in
    // step, since the tests build the expected folder from these pieces.
    std::string Message(int i) const {
        std::string n = std::to_string(i);
        return CrLf({"From sender" + n + " 2024-0" + n, "Subject: message " + n, "Date: 2024-0" + n,
                     "", "body of " + n, ">From the quoted line " + n});
    }

    // The order of these members matters: they are initialized as declared, and folders takes its
    // path from dir.
    TempMailDir dir;
    MailFolders folders{dir.Path()};
    std::string original;
    std::string path;
};

TEST_F(CompressTest, NothingDeletedChangesNothing) {
    EXPECT_TRUE(folders.CompressFolder());
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_FALSE(FileExists(path + ".new"));
}

TEST_F(CompressTest, KeepsTheRemainingMessagesWithTheirSeparators) {
    // Each deletion moves the later items up, so the indexes count what is left at that moment.
    // Index 3 is message 4, index 1 is then message 2 and index 0 message 1, which leaves messages
    // 3 and 5.
    ASSERT_TRUE(folders.DeleteItem(3));
    ASSERT_TRUE(folders.DeleteItem(1));
    ASSERT_TRUE(folders.DeleteItem(0));
    EXPECT_TRUE(folders.modified);
    EXPECT_EQ(folders.deletedItems.size(), 3u);
    ASSERT_TRUE(folders.CompressFolder());
    EXPECT_FALSE(folders.modified);
    EXPECT_TRUE(folders.deletedItems.empty());
    EXPECT_EQ(ReadFile(path), CrLf({"/title Box"}) + Message(3) + Message(5));
    EXPECT_FALSE(FileExists(dir.File(kCompressFileName)));

    // The items stay usable without a rescan, and a rescan finds the same two.
    folders.SelectItem(1);
    // Message 5 now starts nearer to the beginning of the file than before. Loading its text works
    // only if the compression also updated the offset kept in the item.
    ASSERT_TRUE(folders.LoadItemText(false));
    EXPECT_EQ(folders.text.subject, "message 5");
    folders.ScanFolder();
    EXPECT_EQ(testing::Subjects(folders), (std::vector<std::string>{"message 3", "message 5"}));
}

TEST_F(CompressTest, DeletingEveryMessageLeavesTheTitleLine) {
    while (!folders.items.empty()) folders.DeleteItem(0);
    ASSERT_TRUE(folders.CompressFolder());
    EXPECT_EQ(ReadFile(path), CrLf({"/title Box"}));
}

TEST_F(CompressTest, WritesTheFolderInItemOrder) {
    // Items follow the date text, not the file order, and so does the rewritten file.
    testing::WriteFile(path, CrLf({"/title Box", "From b x", "Date: 2", "", "two", "From a x",
                                   "Date: 1", "", "one", "From c x", "Date: 3", ""}));
    ASSERT_TRUE(folders.ScanFolder());
    ASSERT_EQ(folders.items.size(), 3u);
    // The items are sorted as a, b, c by their dates 1, 2, 3, although the file has b first. Index
    // 2 is therefore c, and a and b have to change places in the rewritten file.
    folders.DeleteItem(2);
    ASSERT_TRUE(folders.CompressFolder());
    EXPECT_EQ(ReadFile(path), CrLf({"/title Box", "From a x", "Date: 1", "", "one", "From b x",
                                    "Date: 2", "", "two"}));
}

TEST_F(CompressTest, TheRewrittenFolderIsPrivate) {
    ::chmod(path.c_str(), 0644);
    folders.DeleteItem(0);
    ASSERT_TRUE(folders.CompressFolder());
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits. The folder was opened to 0644
    // just before, so 0600 shows that the old mode is not carried over.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(CompressTest, FailureWhenTheWorkFileCannotBeMadeLeavesTheFolder) {
    ::mkdir((path + ".new").c_str(), 0700);
    folders.DeleteItem(0);
    // A directory holds the name of the work file, so that file cannot be created. The deletion
    // stays pending in memory, and the folder on disk keeps all five messages.
    EXPECT_FALSE(folders.CompressFolder());
    EXPECT_TRUE(folders.modified);
    EXPECT_EQ(folders.deletedItems.size(), 1u);
    EXPECT_EQ(ReadFile(path), original);
}

TEST_F(CompressTest, FailureWhileCopyingLeavesTheFolderAndNoWorkFile) {
    folders.DeleteItem(0);
    // With message 1 deleted, index 2 is message 4. Moved on by three bytes, its offset points at
    // the m of From, while messages 2 and 3 before it are still in order.
    folders.items[2].offset += 3;  // no longer at a separator line
    EXPECT_FALSE(folders.CompressFolder());
    EXPECT_TRUE(folders.modified);
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_FALSE(FileExists(path + ".new"));
}

TEST_F(CompressTest, RefusesWhenTheItemsAreNotTheWholeFolder) {
    // Selecting a folder empties its items until it is read again; a compression then
    // would drop every message that was not read.
    folders.SelectFolder(0);
    std::FILE* source = std::tmpfile();
    std::fputs("Subject: new\r\n\r\nbody\r\n", source);
    std::rewind(source);
    // The append adds an item to the emptied list, so the list holds one item while the file holds
    // six messages.
    ASSERT_TRUE(folders.AppendMessage(source, "me", "2030"));
    std::fclose(source);
    // The content is taken after the append, so the comparison below covers the new message as
    // well as the five older ones.
    const std::string before = ReadFile(path);
    ASSERT_TRUE(folders.DeleteItem(0));
    // Items and deleted items together account for one message of six. Rewriting the file from
    // them would lose the other five, so the call must fail and leave the deletion pending.
    EXPECT_FALSE(folders.CompressFolder());
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_TRUE(folders.modified);
}

// The work file of a compression stopped half-way is never a folder: the copy of this
// version is removed at the scan; the one of earlier versions (which removed the folder
// before the rename) is removed when its folder is there and kept under a folder name of
// its own when it is the only copy. Either way it never receives mail.
TEST(CompressFolder, ALeftoverWorkFileIsNeverListedNorFilled) {
    const std::string copy = CrLf({"/title Incoming Mail", "From a 1", "Subject: kept", ""});
    struct Case {
        const char* what;
        std::string leftover;
        bool folderThere;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"this version's copy", "MAIL0001.MFL.new", true, {"Incoming Mail"}},
        {"an older copy beside its folder", kCompressFileName, true, {"Incoming Mail"}},
        {"an older copy that is the only one", kCompressFileName, false, {"Incoming Mail"}},
    };
    for (const Case& c : cases) {
        TempMailDir dir;
        // The folder has two messages and the leftover copy one, so comparing the content tells
        // which of the two files survived the scan.
        const std::string inbox = CrLf({"/title Incoming Mail", "From a 1", "Subject: kept", "",
                                        "From b 2", "Subject: two", ""});
        if (c.folderThere) testing::WriteFile(dir.File("MAIL0001.MFL"), inbox);
        testing::WriteFile(dir.File(c.leftover), copy);
        MailFolders folders(dir.Path());
        ASSERT_TRUE(folders.ScanFolders()) << c.what;
        std::vector<std::string> titles, names;
        for (const MailFolder& f : folders.folders) {
            titles.push_back(f.title);
            names.push_back(f.fileName);
        }
        EXPECT_EQ(titles, c.titles) << c.what;
        EXPECT_EQ(names.size(), 1u) << c.what;
        // The checks below use names[0], so a wrong count is reported above and the case is left
        // before an empty list could be indexed.
        if (names.size() != 1) continue;
        EXPECT_NE(names[0], c.leftover) << c.what;
        EXPECT_NE(LowerCase(names[0]), kCompressFileName) << c.what;
        EXPECT_FALSE(FileExists(dir.File(c.leftover))) << c.what;
        // A lone old copy keeps its mail; otherwise the folder is as it was.
        const bool adopted = !c.folderThere && c.leftover == std::string(kCompressFileName);
        if (c.folderThere) {
            EXPECT_EQ(ReadFile(dir.File("MAIL0001.MFL")), inbox) << c.what;
        }
        if (adopted) {
            // This comparison has to come before the append further down, which changes the same
            // file.
            EXPECT_EQ(ReadFile(dir.File(names[0])), copy) << c.what;
        }

        // Mail goes to the listed folder, and only there.
        folders.SelectFolder(folders.IncomingIndex());
        std::FILE* source = std::tmpfile();
        std::fputs("Subject: new\r\n\r\nbody\r\n", source);
        // Writing left the position at the end of the file. Going back to the start lets the
        // message be read, and C also asks for such a step between writing and reading one stream.
        std::rewind(source);
        EXPECT_TRUE(folders.AppendMessage(source, "me", "2030")) << c.what;
        std::fclose(source);
        EXPECT_NE(ReadFile(dir.File(names[0])).find("Subject: new"), std::string::npos) << c.what;
        // Checked a second time because the append could have created the file again after the
        // scan had removed it.
        EXPECT_FALSE(FileExists(dir.File(c.leftover))) << c.what;
    }
}

TEST(CompressFolder, WithoutACurrentFolderSucceedsAtOnce) {
    TempMailDir dir;
    MailFolders folders(dir.Path());
    // The flag is set by hand, so the success below cannot come from a folder set that has no
    // changes to write.
    folders.modified = true;
    EXPECT_TRUE(folders.CompressFolder());
}

}  // namespace
}  // namespace norvane
