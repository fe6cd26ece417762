// The item list: reading a folder file into items in date-text order, showing one
// message, and appending and copying messages, including files the program did not write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "mail/mail_folders.h"
#include "mail_test_support.h"

namespace norvane {
namespace {

using testing::CrLf;
using testing::ReadFile;
using testing::TempMailDir;

// Runs MailFolders over folder files given as literal bytes in a temporary directory and compares
// the listed items, the shown text or the bytes left on disk with literals. Control follows one
// order: ScanFolders finds the files, SelectFolder makes one current and ScanFolder fills items;
// selecting an item, loading its text, appending, copying or moving builds on that state. Item
// indexes are positions in the sorted list, not in the file, so the dates in the test data decide
// which message an index means. The fixtures share one directory and one MailFolders per test, and
// the move tests open a second MailFolders to see what the disk alone holds.
struct Listed {
    std::string from, subject, date;
    bool operator==(const Listed&) const = default;
};

// googletest finds this operator by the argument's namespace and prints readable items when a
// comparison fails; without it a failure shows the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Listed& l) {
    return out << "{" << l.from << " | " << l.subject << " | " << l.date << "}";
}

// Runs one file through the whole listing path and returns plain copies of the three texts,
// because the directory and the MailFolders end with this function. The result of ScanFolder goes
// out through ok, so a caller can tell an empty list from a failed read.
std::vector<Listed> Scan(const std::string& bytes, bool* ok = nullptr) {
    TempMailDir dir;
    MailFolders folders(dir.Path());
    testing::WriteFile(dir.File("F.MFL"), bytes);
    // The file has to be written before this call, which looks for folders in the directory. With
    // a single file there, index 0 is that folder.
    folders.ScanFolders();
    folders.SelectFolder(0);
    bool read = folders.ScanFolder();
    if (ok != nullptr) *ok = read;
    std::vector<Listed> out;
    for (const MailItem& item : folders.items) out.push_back({item.from, item.subject, item.date});
    return out;
}

TEST(ScanFolder, ListsMessagesAsTheirHeadersSay) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Listed> items;
    };
    // At 300 bytes this is longer than the 255 that a listed subject keeps. The row using it
    // expects substr(0, 255) of the value, so the nine bytes of "Subject: " do not count towards
    // the limit.
    const std::string longLine(300, 'x');
    // Texts holding a NUL are built with an explicit length, since the plain conversion from a
    // literal would stop at the first NUL; "Subject: n\0l" is 12 bytes. A separator that still
    // starts with NUL in place of F opens no item, which is how a half-written append stays out of
    // the list. In the last row the literal is split after \x9f because the following e would
    // otherwise be read as another hex digit.
    const std::vector<Case> cases = {
        {"title line only", CrLf({"/title T"}), {}},
        {"empty file", "", {}},
        {"separator gives sender and date",
         CrLf({"/title T", "From alice Mon, 1 Jan 1996", "X-Other: 1", "", "body"}),
         {{"alice", "", "Mon, 1 Jan 1996"}}},
        {"headers replace the separator's texts",
         CrLf({"/title T", "From alice sep-date", "From: Bob Smith <bob@x>", "Subject: Hi",
               "Date: hdr-date", "", "body"}),
         {{"Bob Smith", "Hi", "hdr-date"}}},
        {"FROM: in capitals with an address in brackets",
         CrLf({"From a d", "FROM: Carol Jones <carol@x>", "SUBJECT: caps", ""}),
         {{"Carol Jones", "caps", "d"}}},
        {"a later header of the same kind wins",
         CrLf({"From a d", "Subject: one", "Subject: two", ""}), {{"a", "two", "d"}}},
        {"headers in the body count for nothing",
         CrLf({"From a d", "Subject: real", "", "Subject: body line", "From: Body <b@x>"}),
         {{"a", "real", "d"}}},
        {"dates order the list as text: Fri before Mon",
         CrLf({"From a Mon, 2 Jan", "Subject: 1", "", "From b Fri, 6 Jan", "Subject: 2", ""}),
         {{"b", "2", "Fri, 6 Jan"}, {"a", "1", "Mon, 2 Jan"}}},
        {"equal dates in reverse file order",
         CrLf({"From a same", "Subject: first", "", "From b same", "Subject: second", "",
               "From c same", "Subject: third", ""}),
         {{"c", "third", "same"}, {"b", "second", "same"}, {"a", "first", "same"}}},
        {"header part ended by the next separator",
         CrLf({"From a 1", "Subject: one", "From b 2", "Subject: two", ""}),
         {{"a", "one", "1"}, {"b", "two", "2"}}},
        {"a quoted From line stays in its message",
         CrLf({"From a 1", "Subject: one", "", ">From me to you", "From b 2", ""}),
         {{"a", "one", "1"}, {"b", "", "2"}}},
        {"separator as the last line opens no item",
         CrLf({"/title T", "From a 1", "Subject: one", "", "text", "From b 2"}),
         {{"a", "one", "1"}}},
        {"separator as the last line without line end", CrLf({"From a 1", ""}) + "From b 2",
         {{"a", "", "1"}}},
        {"lines ended by LF alone read the same",
         "/title T\nFrom a 1\nSubject: lf\n\nbody\nFrom b 2\nSubject: two\n\n",
         {{"a", "lf", "1"}, {"b", "two", "2"}}},
        {"no final line end", CrLf({"From a 1"}) + "Subject: last", {{"a", "last", "1"}}},
        {"text before the first separator hides no message",
         CrLf({"/title T", "junk", "From a 1", "Subject: shown", ""}), {{"a", "shown", "1"}}},
        {"a blank line after the title hides no message",
         CrLf({"/title T", "", "From a 1", "Subject: shown", ""}), {{"a", "shown", "1"}}},
        {"an append stopped before its commit is no message",
         CrLf({"From a 1", "Subject: whole", "", "body"}) + std::string("\0rom b 2\r\nSubj", 15),
         {{"a", "whole", "1"}}},
        {"nor is one that later mail follows",
         CrLf({"From a 1", "Subject: whole", "", "body", std::string("\0rom b 2", 8), "Subject: cut",
               "From c 3", "Subject: later", ""}),
         {{"a", "whole", "1"}, {"c", "later", "3"}}},
        {"the tail of an overlong line never opens a message",
         CrLf({"From a 1", "Subject: long", "", std::string(255, 'y') + "From x y", "more"}),
         {{"a", "long", "1"}}},
        {"an overlong subject is cut to 255 bytes of its value",
         CrLf({"From a 1", "Subject: " + longLine, ""}), {{"a", longLine.substr(0, 255), "1"}}},
        {"a mail stored without a sender names none, and keeps its whole date",
         CrLf({"From  Mon, 1 Jan 1996", "Subject: anon", ""}),
         {{"(no sender)", "anon", "Mon, 1 Jan 1996"}}},
        {"nor does one with an empty From header", CrLf({"From  d", "From: ", ""}),
         {{"(no sender)", "", "d"}}},
        {"an empty separator without a date", CrLf({"From  ", "Subject: bare", ""}),
         {{"(no sender)", "bare", ""}}},
        {"a From header names the sender the separator left out",
         CrLf({"From  d", "From: Dan <dan@x>", ""}), {{"Dan", "", "d"}}},
        {"NUL bytes show as blanks",
         CrLf({"From a 1", std::string("Subject: n\0l", 12), "", std::string("\0\0", 2)}),
         {{"a", "n l", "1"}}},
        {"a folded encoded subject is one decoded value",
         CrLf({"From a 1", "Subject: =?UTF-8?Q?Gr=C3=BC?=", " =?UTF-8?Q?=C3=9Fe?= aus Wien",
               "From: =?ISO-8859-7?B?4eLj?= <g@example.gr>", ""}),
         {{"\xce\xb1\xce\xb2\xce\xb3", "Gr\xc3\xbc\xc3\x9f" "e aus Wien", "1"}}},
    };
    for (const Case& c : cases) {
        // Starts as false for each row, so the check below passes only when ScanFolder itself
        // reported success. An empty file and a file with stray text count as read.
        bool ok = false;
        // The row's text is added to the failure message, and EXPECT lets the remaining rows run
        // after a mismatch.
        EXPECT_EQ(Scan(c.bytes, &ok), c.items) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
}

// Mail is listed in the order it was written: by the parsed date, whatever its form or
// zone, with the date text deciding equal times and unreadable dates at the end. The
// date texts as bytes put "Fri" before "Thu" and 1999 after 2001.
TEST(ScanFolder, OrdersByTheParsedDate) {
    struct Case {
        const char* what;
        std::vector<std::string> dates;  // in file order
        std::vector<std::string> order;  // as listed
    };
    // No row has its dates in the expected order already, so a list left in file order fails.
    // 10:00 EST is 15:00 GMT and so follows 14:00 GMT. 12:00 +0100 and 11:00 +0000 are the same
    // moment, and the text decides because "11" sorts before "12". Among the unreadable dates the
    // empty text comes first, as it sorts before "no date at all".
    const std::vector<Case> cases = {
        {"weekdays do not decide",
         {"Fri, 5 Jan 2024 09:00:00 +0000", "Thu, 4 Jan 2024 09:00:00 +0000"},
         {"Thu, 4 Jan 2024 09:00:00 +0000", "Fri, 5 Jan 2024 09:00:00 +0000"}},
        {"zones count: 10:00 EST is after 14:00 GMT",
         {"Mon, 1 Jan 2024 10:00:00 EST", "Mon, 1 Jan 2024 14:00:00 GMT"},
         {"Mon, 1 Jan 2024 14:00:00 GMT", "Mon, 1 Jan 2024 10:00:00 EST"}},
        {"two-digit years, no weekday and a comment",
         {"1 Jan 2001 00:00:00 +0000", "31 Dec 99 23:00:00 +0000 (GMT)"},
         {"31 Dec 99 23:00:00 +0000 (GMT)", "1 Jan 2001 00:00:00 +0000"}},
        {"equal times by the date text",
         {"Mon, 1 Jan 2024 12:00:00 +0100", "Mon, 1 Jan 2024 11:00:00 +0000"},
         {"Mon, 1 Jan 2024 11:00:00 +0000", "Mon, 1 Jan 2024 12:00:00 +0100"}},
        {"unreadable dates last",
         {"no date at all", "Tue, 2 Jan 2024 00:00:00 +0000", ""},
         {"Tue, 2 Jan 2024 00:00:00 +0000", "", "no date at all"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        for (const std::string& date : c.dates) {
            // The Date header replaces the "x" of the separator, even when its value is empty, so
            // the listed date is exactly the one in the row. The empty third line ends the header
            // part before the next separator.
            lines.insert(lines.end(), {"From a x", "Date: " + date, ""});
        }
        bool ok = false;
        std::vector<std::string> order;
        for (const Listed& item : Scan(CrLf(lines), &ok)) order.push_back(item.date);
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(order, c.order) << c.what;
    }
}

// A file that does not read as a folder tells where: the first line before the first
// message that is neither the title nor empty. The messages after it are listed, and a
// compression keeps the lines.
TEST(ScanFolder, TellsWhereTheFolderIsDamaged) {
    struct Case {
        const char* what;
        std::string bytes;
        // Byte position of the start of the damaged line, or -1 when the folder reads as it
        // should.
        int64_t offset;
        // Line number counted from 1, with 0 for no damage.
        int64_t line;
        std::size_t items;
    };
    const std::vector<Case> cases = {
        {"a folder as it should be", CrLf({"/title T", "From a 1", "Subject: s", "", "b"}), -1,
         0, 1},
        {"the title alone", CrLf({"/title T"}), -1, 0, 0},
        {"an empty file", "", -1, 0, 0},
        {"blank lines after the title", CrLf({"/title T", "", "", "From a 1", ""}), -1, 0, 1},
        {"junk after the title", CrLf({"/title T", "", "junk", "more", "From a 1", ""}), 12, 3,
         1},
        {"no title, junk first", "junk\nFrom a 1\n\nFrom b 2\n\n", 0, 1, 2},
        {"separators in lower case: no message at all",
         CrLf({"/title T", "from a 1", "Subject: s", ""}), 10, 2, 0},
        {"an overlong title line", CrLf({"/title " + std::string(300, 't'), "x", "From a 1", ""}),
         309, 2, 1},
    };
    for (const Case& c : cases) {
        TempMailDir dir;
        MailFolders folders(dir.Path());
        testing::LoadOneFolder(folders, dir, "F.MFL", c.bytes);
        EXPECT_EQ(folders.damagedOffset, c.offset) << c.what;
        EXPECT_EQ(folders.damagedLine, c.line) << c.what;
        EXPECT_EQ(folders.items.size(), c.items) << c.what;
        // Checks the expected offset against the bytes themselves: it must stand at the start of a
        // line, directly after an LF or at the start of the file, and that line must not be an
        // empty one.
        if (c.offset >= 0) {
            EXPECT_NE(c.bytes[static_cast<std::size_t>(c.offset)], '\r') << c.what;
            EXPECT_TRUE(c.offset == 0 || c.bytes[static_cast<std::size_t>(c.offset) - 1] == '\n')
                << c.what;
        }
        // Selecting a folder, even the one already current, clears the damage found by the last
        // scan until the next scan looks again.
        folders.SelectFolder(0);
        EXPECT_EQ(folders.damagedOffset, -1) << c.what;
    }
}

// LF and CR LF are mixed on purpose, so an offset worked out from line lengths plus a fixed line
// end would miss. The second separator stands at 10 + 9 + 11 + 1 + 6 = 37; counting two bytes for
// each line end would give 40.
TEST(ScanFolder, OffsetsPointAtTheSeparatorLines) {
    TempMailDir dir;
    MailFolders folders(dir.Path());
    const std::string bytes = "/title T\r\nFrom a 2\nSubject: x\n\nbody\r\nFrom b 1\r\n\r\n";
    testing::LoadOneFolder(folders, dir, "F.MFL", bytes);
    ASSERT_EQ(folders.items.size(), 2u);
    for (const MailItem& item : folders.items) {
        EXPECT_EQ(bytes.substr(static_cast<std::size_t>(item.offset), 5), "From ");
    }
    // Date "1" sorts before "2", so the message that is later in the file is listed first, and its
    // offset has to travel with it through the sorting.
    EXPECT_EQ(folders.items[0].offset, static_cast<int64_t>(bytes.find("From b")));
}

// The folder stays selected after its file is removed, so the failure comes from the read and not
// from a missing selection.
TEST(ScanFolder, MissingFileFails) {
    TempMailDir dir;
    MailFolders folders(dir.Path());
    testing::LoadOneFolder(folders, dir, "F.MFL", CrLf({"/title T"}));
    std::remove(dir.File("F.MFL").c_str());
    EXPECT_FALSE(folders.ScanFolder());
    EXPECT_TRUE(folders.items.empty());
}

// Loads a folder of two messages and makes the first one current. Alice's message has one header
// of every kind the text loader sorts out, a blank line inside its body and a quoted From line;
// bob's has a subject alone.
class ItemTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::LoadOneFolder(
            folders, dir, "F.MFL",
            CrLf({"/title T", "From alice Mon", "Received: by relay", "From: Alice <a@x>",
                  "Subject: Lunch", "Date: Mon, 1 Jan 1996", "Reply-To: r@x", "Keywords: k",
                  "Summary: s", "Newsgroups: comp.mail", "References: <r1>",
                  "Distribution: world", "Message-ID: <m1@x>", "", "body one", "",
                  ">From the start", "From bob Tue", "Subject: other", "", "second"}));
        // The tests below address the messages by index, so the setup stops here if the order or
        // count is not the expected one. "Mon, 1 Jan 1996" puts Alice at 0 and "Tue" puts bob at
        // 1.
        ASSERT_EQ(folders.items.size(), 2u);
        folders.SelectItem(0);
        ASSERT_NE(folders.CurrentItem(), nullptr);
        ASSERT_EQ(folders.CurrentItem()->from, "Alice");
    }

    std::vector<std::string> Lines() const { return folders.text.lines.Lines(); }

    // Has to stay above folders: members are initialized in the order of declaration, and folders
    // takes its path from dir. In reverse, the directory is removed after folders is gone.
    TempMailDir dir;
    MailFolders folders{dir.Path()};
};

// Six headers are shown, then one blank line and the body. Received, Newsgroups, References,
// Distribution and Message-ID are held back from the lines, and the separator is not shown either.
// The body keeps the > of its quoted line.
TEST_F(ItemTextTest, ShowsTheChosenHeadersAndTheBody) {
    ASSERT_TRUE(folders.LoadItemText(false));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"From: Alice <a@x>", "Subject: Lunch",
                                                 "Date: Mon, 1 Jan 1996", "Reply-To: r@x",
                                                 "Keywords: k", "Summary: s", "", "body one", "",
                                                 ">From the start"}));
    // The fields are filled whether or not the header is shown, so newsgroups and messageId are
    // set here although no line has them. from holds the whole header value with the address,
    // while the item in the list has the name alone.
    const ArticleText& t = folders.text;
    EXPECT_EQ(t.from, "Alice <a@x>");
    EXPECT_EQ(t.subject, "Lunch");
    EXPECT_EQ(t.date, "Mon, 1 Jan 1996");
    EXPECT_EQ(t.replyTo, "r@x");
    EXPECT_EQ(t.keywords, "k");
    EXPECT_EQ(t.summary, "s");
    EXPECT_EQ(t.newsgroups, "comp.mail");
    EXPECT_EQ(t.references, "<r1>");
    EXPECT_EQ(t.distribution, "world");
    EXPECT_EQ(t.messageId, "<m1@x>");
}

// With true, the eleven header lines come in file order, then the blank line and the three body
// lines. A header that is both shown and stored in a field must still give one line.
TEST_F(ItemTextTest, ShowAllShowsEveryHeaderLineOnce) {
    ASSERT_TRUE(folders.LoadItemText(true));
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"Received: by relay", "From: Alice <a@x>", "Subject: Lunch",
                                        "Date: Mon, 1 Jan 1996", "Reply-To: r@x", "Keywords: k",
                                        "Summary: s", "Newsgroups: comp.mail", "References: <r1>",
                                        "Distribution: world", "Message-ID: <m1@x>", "",
                                        "body one", "", ">From the start"}));
    EXPECT_EQ(folders.text.messageId, "<m1@x>");
}

TEST_F(ItemTextTest, LoadingAgainDoesNotRepeatLines) {
    ASSERT_TRUE(folders.LoadItemText(false));
    ASSERT_TRUE(folders.LoadItemText(false));
    // Six headers, one blank line and three body lines make 10; a load that added to the old text
    // would give 20.
    EXPECT_EQ(folders.text.lines.Count(), 10u);
}

// No separator follows this message, so the end of the file has to end it. Its sender and date
// stand only in the separator, and no From or Date line is made up from them.
TEST_F(ItemTextTest, TheLastMessageRunsToTheEndOfTheFile) {
    folders.SelectItem(1);
    ASSERT_TRUE(folders.LoadItemText(false));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Subject: other", "", "second"}));
}

TEST_F(ItemTextTest, NeedsACurrentItem) {
    // An index past the end is accepted and leaves no item current, instead of keeping the
    // previous one.
    folders.SelectItem(5);
    EXPECT_EQ(folders.CurrentItem(), nullptr);
    EXPECT_FALSE(folders.LoadItemText(false));
    folders.SelectItem(0);
    ASSERT_TRUE(folders.LoadItemText(false));
    // The same item is selected a second time, so the text is emptied even though the current item
    // does not change.
    folders.SelectItem(0);
    EXPECT_TRUE(folders.text.lines.Empty());  // selecting empties the shown text
}

TEST_F(ItemTextTest, DeletingMovesTheItemAndKeepsTheCurrentOne) {
    folders.SelectItem(1);
    // With two items index 2 is out of range: the call fails and must not set modified, because
    // nothing needs to be written back.
    EXPECT_FALSE(folders.DeleteItem(2));
    EXPECT_FALSE(folders.modified);
    // Removing item 0 moves bob from index 1 to 0. The current index has to follow, or CurrentItem
    // would point past the end of the list.
    ASSERT_TRUE(folders.DeleteItem(0));
    EXPECT_TRUE(folders.modified);
    ASSERT_EQ(folders.deletedItems.size(), 1u);
    EXPECT_EQ(folders.deletedItems[0].from, "Alice");
    ASSERT_NE(folders.CurrentItem(), nullptr);
    EXPECT_EQ(folders.CurrentItem()->from, "bob");
    // Index 0 is now the current item itself, so after this deletion no item is current.
    ASSERT_TRUE(folders.DeleteItem(0));
    EXPECT_EQ(folders.CurrentItem(), nullptr);
}

// The full line is 12 + 1 + 4 + 1 + 9 = 27 bytes. The width is applied to the joined line and not
// to its columns: 10 cuts inside the sender, and 14 leaves the sender, one tab and the first
// letter of the subject. An index outside the list gives an empty line.
TEST(ItemLine, JoinsTheTextsWithTabsAndCuts) {
    TempMailDir dir;
    MailFolders folders(dir.Path());
    testing::LoadOneFolder(folders, dir, "F.MFL",
                           CrLf({"From twelve_chars date-text", "Subject: subj", ""}));
    ASSERT_EQ(folders.items[0].from, "twelve_chars");
    struct Case {
        std::size_t width;
        std::string line;
    };
    for (const Case& c : std::vector<Case>{{10, "twelve_cha"},
                                           {255, "twelve_chars\tsubj\tdate-text"},
                                           {14, "twelve_chars\ts"}}) {
        EXPECT_EQ(folders.ItemLine(0, c.width), c.line) << c.width;
    }
    EXPECT_EQ(folders.ItemLine(0), "twelve_chars\tsubj\tdate-text");
    EXPECT_EQ(folders.ItemLine(1), "");
    EXPECT_EQ(folders.ItemLine(-1), "");
}

// A source file as POP3 retrieval hands it over: open for reading at its start.
std::FILE* Source(const std::string& bytes) {
    // The temporary file has no name to clean up and vanishes when it is closed, so whoever
    // receives the stream has to close it.
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Puts the position back to the start, which C also requires between writing to a stream and
    // reading from it.
    std::rewind(file);
    return file;
}

// Starts from a folder that holds nothing but its title, so the expected file can be written as
// the title followed by what the append added.
class AppendTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.File("IN.MFL");
        testing::LoadOneFolder(folders, dir, "IN.MFL", CrLf({"/title Incoming Mail"}));
    }
    // Passes sender and date for the separator apart from the message bytes, as they need not
    // agree with its headers. The source is closed here, after the call, so AppendMessage must
    // leave it open.
    bool Append(const std::string& bytes, const std::string& sender, const std::string& date) {
        std::FILE* source = Source(bytes);
        bool ok = folders.AppendMessage(source, sender, date);
        std::fclose(source);
        return ok;
    }

    TempMailDir dir;
    MailFolders folders{dir.Path()};
    std::string path;
};

// The separator takes only the first word of the sender, because a blank ends the sender there:
// "John Smith" becomes "John". A body line starting with "From " gets a > so that it cannot open a
// message on the next scan. A line already quoted gets no second one, and a From after a blank is
// left as it is.
TEST_F(AppendTest, WritesSeparatorHeadersAndQuotedBody) {
    ASSERT_TRUE(Append(CrLf({"From: John Smith <js@x>", "Subject: Hello", "", "From me", "text",
                             ">From kept", " From not at the start"}),
                       "John Smith", "Mon, 1 Jan 1996 10:00:00"));
    const std::string title = CrLf({"/title Incoming Mail"});
    EXPECT_EQ(ReadFile(path),
              title + CrLf({"From John Mon, 1 Jan 1996 10:00:00", "From: John Smith <js@x>",
                            "Subject: Hello", "", ">From me", "text", ">From kept",
                            " From not at the start"}));
    // The new item is in the list without another scan. Its offset is the old file size, 22 bytes
    // for the title line, and its full name comes from the From header.
    ASSERT_EQ(folders.items.size(), 1u);
    EXPECT_EQ(folders.items[0].offset, static_cast<int64_t>(title.size()));
    EXPECT_EQ(folders.items[0].from, "John Smith");
    EXPECT_EQ(folders.items[0].subject, "Hello");

    // Read back, the message is the same message.
    ASSERT_TRUE(folders.ScanFolder());
    ASSERT_EQ(folders.items.size(), 1u);
    EXPECT_EQ(folders.items[0].subject, "Hello");
}

// Two blanks follow "From" so that the date stays in second place; with one blank "Tue" would be
// read as the sender. The leading CR LF in the searched text ties the match to the start of a
// line.
TEST_F(AppendTest, EmptySenderLeavesAnEmptyWord) {
    ASSERT_TRUE(Append(CrLf({"Subject: anon", "", "x"}), "", "Tue"));
    EXPECT_NE(ReadFile(path).find("\r\nFrom  Tue\r\nSubject: anon\r\n"), std::string::npos);
}

TEST_F(AppendTest, LfSourceLinesAreWrittenWithCrLf) {
    ASSERT_TRUE(Append("Subject: lf\n\nbody\n", "a", "d"));
    EXPECT_EQ(ReadFile(path), CrLf({"/title Incoming Mail", "From a d", "Subject: lf", "", "body"}));
}

// Left unquoted, this line would end the message at its subject and open another one. Quoting does
// not end the header part: "X: y" and the body still follow.
TEST_F(AppendTest, AFromLineInTheHeaderPartIsQuotedAndNothingIsLeftOut) {
    ASSERT_TRUE(Append(CrLf({"Subject: s", "From odd", "X: y", "", "body"}), "a", "d"));
    EXPECT_EQ(ReadFile(path), CrLf({"/title Incoming Mail", "From a d", "Subject: s", ">From odd",
                                    "X: y", "", "body"}));
}

TEST_F(AppendTest, AFolderWithoutFinalLineEndGetsOneBeforeTheSeparator) {
    testing::WriteFile(path, "/title Incoming Mail\r\nFrom a 1\r\n\r\nlast line");
    // The file was replaced underneath folders, so its list is read again before the append.
    ASSERT_TRUE(folders.ScanFolder());
    // Without an added line end the separator would be joined to the old text as "last lineFrom z
    // 2", and the scan would take the new mail for body text. The date "2" puts it after the
    // message dated "1".
    ASSERT_TRUE(Append(CrLf({"Subject: new", "", "b"}), "z", "2"));
    ASSERT_TRUE(folders.ScanFolder());
    ASSERT_EQ(folders.items.size(), 2u);
    EXPECT_EQ(folders.items[1].subject, "new");
}

// An append needs a selected folder and an existing file. When the file is gone it is not created
// again, since that would leave a folder without its title line.
TEST_F(AppendTest, NeedsACurrentFolderAndItsFile) {
    folders.SelectFolder(-1);
    EXPECT_FALSE(Append("Subject: x\r\n", "a", "d"));
    folders.SelectFolder(0);
    std::remove(path.c_str());
    EXPECT_FALSE(Append("Subject: x\r\n", "a", "d"));
    EXPECT_FALSE(FileExists(path));
    EXPECT_TRUE(folders.items.empty());
}

TEST_F(AppendTest, AFailedWriteTakesThePartialMessageBack) {
    // A source that cannot be read fails after the separator went out.
    const std::string before = ReadFile(path);
    // On Linux a directory can be opened for reading, but reading from it fails. That gives a
    // valid stream with a read error, which must not be taken for the end of an empty message.
    std::FILE* unreadable = std::fopen(dir.Path().c_str(), "r");
    ASSERT_NE(unreadable, nullptr);
    EXPECT_FALSE(folders.AppendMessage(unreadable, "a", "d"));
    std::fclose(unreadable);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_TRUE(folders.items.empty());
}

TEST_F(AppendTest, AFullDiskFails) {
    std::remove(path.c_str());
    // Writing to /dev/full fails with no space left on the device. Buffered output may report this
    // only when it is flushed, so a write call that returned normally does not prove the message
    // was stored.
    ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0);
    EXPECT_FALSE(Append(CrLf({"Subject: x", "", "y"}), "a", "d"));
    EXPECT_TRUE(folders.items.empty());
}

// Copies start at the separator and end before the next one, with CR LF after each line whatever
// the folder file has. The second message is stored with LF and a 300-byte line that must come out
// unbroken, and the third gains the line end it lacks.
TEST(CopyItem, CopiesEachMessageWithItsOwnSeparator) {
    TempMailDir dir;
    MailFolders folders(dir.Path());
    const std::string first = CrLf({"From a 1", "Subject: one", "", "body 1"});
    const std::string second = CrLf({"From b 2", "Subject: two", "", std::string(300, 'L')});
    const std::string third = CrLf({"From c 3", "Subject: three"}) + "no end";
    testing::LoadOneFolder(folders, dir, "F.MFL", CrLf({"/title T"}) + first + "From b 2\n" +
                                                      "Subject: two\n\n" + std::string(300, 'L') +
                                                      "\n" + third);
    ASSERT_EQ(folders.items.size(), 3u);
    const std::vector<std::string> expected = {first, second, third + "\r\n"};
    for (int i = 0; i < 3; ++i) {
        std::FILE* target = std::tmpfile();
        ASSERT_TRUE(folders.CopyItem(i, target)) << i;
        // The copy may still be in the stream's buffer; it is flushed and the position reset
        // before the same stream is read.
        std::fflush(target);
        std::rewind(target);
        std::string copied;
        char buffer[512];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, target)) > 0) copied.append(buffer, got);
        std::fclose(target);
        EXPECT_EQ(copied, expected[i]) << i;
    }
    std::FILE* target = std::tmpfile();
    // With three items, 3 is the first index past the end; it fails just as a negative one does.
    EXPECT_FALSE(folders.CopyItem(3, target));
    EXPECT_FALSE(folders.CopyItem(-1, target));
    std::fclose(target);
}


// Two folders: Work with three messages (the second with an overlong separator line and LF
// line ends) and an empty Archive; Work is current.
class MoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteFile(dir.File("ARCH.MFL"), CrLf({"/title Archive"}));
        // The second message goes in with LF, while the member second holds it with CR LF, the
        // form a copy is expected to have.
        testing::WriteFile(dir.File("WORK.MFL"),
                           CrLf({"/title Work"}) + first + "From " + std::string(300, 'b') +
                               " 2\nSubject: two\nDate: 2\n\nbody 2\n" + third);
        folders.ScanFolders();
        // Indexes are looked up by title, so the tests do not depend on the order in which
        // ScanFolders lists the two files.
        work = folders.FolderIndex("Work");
        archive = folders.FolderIndex("Archive");
        folders.SelectFolder(work);
        ASSERT_TRUE(folders.ScanFolder());
        ASSERT_EQ(Subjects(), (std::vector<std::string>{"one", "two", "three"}));
    }
    std::vector<std::string> Subjects() const { return testing::Subjects(folders); }
    // The subjects a fresh start would list in a folder, as after the program was stopped.
    std::vector<std::string> SubjectsOnDisk(const std::string& title) const {
        // A second MailFolders shares nothing with folders but the directory, so deletions held
        // only in memory do not show in it.
        MailFolders fresh(dir.Path());
        fresh.ScanFolders();
        fresh.SelectFolder(fresh.FolderIndex(title));
        fresh.ScanFolder();
        return testing::Subjects(fresh);
    }

    TempMailDir dir;
    MailFolders folders{dir.Path()};
    const std::string first =
        CrLf({"From a 1", "Subject: one", "Date: 1", "", "body 1", ">From quoted"});
    const std::string second =
        CrLf({"From " + std::string(300, 'b') + " 2", "Subject: two", "Date: 2", "", "body 2"});
    const std::string third = CrLf({"From c 3", "Subject: three", "Date: 3", "", "body 3"});
    const std::string archiveTitle = CrLf({"/title Archive"});
    int work = -1;
    int archive = -1;
};

// Copying 1 before 0 makes the file order differ from the list order: the bytes show second and
// then first, while the scan sorts by date and gives "one", "two". The source is untouched, so
// modified stays false and Work stays current.
TEST_F(MoveTest, CopyAppendsTheMessageByteForByteAndKeepsIt) {
    const std::string workBefore = ReadFile(dir.File("WORK.MFL"));
    ASSERT_TRUE(folders.CopyItemToFolder(1, archive));
    ASSERT_TRUE(folders.CopyItemToFolder(0, archive));
    EXPECT_EQ(ReadFile(dir.File("ARCH.MFL")), archiveTitle + second + first);
    EXPECT_EQ(ReadFile(dir.File("WORK.MFL")), workBefore);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(folders.modified);
    EXPECT_EQ(folders.currentFolderIndex, work);
    EXPECT_EQ(SubjectsOnDisk("Archive"), (std::vector<std::string>{"one", "two"}));
}

TEST_F(MoveTest, MoveRemovesTheItemAsDeleteDoesAndTheCompressionPersistsIt) {
    // The current item stands behind the one that moves, so its index has to drop from 2 to 1 to
    // stay on the same message.
    folders.SelectItem(2);
    ASSERT_TRUE(folders.MoveItemToFolder(0, archive));
    EXPECT_EQ(ReadFile(dir.File("ARCH.MFL")), archiveTitle + first);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"two", "three"}));
    ASSERT_EQ(folders.deletedItems.size(), 1u);
    EXPECT_EQ(folders.deletedItems[0].subject, "one");
    EXPECT_TRUE(folders.modified);
    EXPECT_EQ(folders.currentItemIndex, 1);  // still "three"

    // Stopped before the source was rewritten: the message is in both, never in none.
    EXPECT_EQ(SubjectsOnDisk("Work"), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(SubjectsOnDisk("Archive"), (std::vector<std::string>{"one"}));

    // The move changed only the list in memory; this rewrites the source file without the moved
    // message. The target is complete already and must not change again.
    ASSERT_TRUE(folders.CompressFolder());
    EXPECT_EQ(SubjectsOnDisk("Work"), (std::vector<std::string>{"two", "three"}));
    EXPECT_EQ(ReadFile(dir.File("ARCH.MFL")), archiveTitle + first);
}

// A failure anywhere before the copy is committed keeps the message where it was, and the
// target as it was.
TEST_F(MoveTest, AFailedCopyKeepsTheItemInTheSource) {
    const std::string workBefore = ReadFile(dir.File("WORK.MFL"));
    struct Case {
        const char* name;
        bool removeTarget;  // the target's file is gone
        bool refuse;        // the copy is on disk but refused before its commit
        int index;
        int target;
    };
    // With two folders and three items, folder 5 and item 3 are out of range. Moving into the
    // current folder is refused as well, before anything is written.
    for (const Case& c : {Case{"the target cannot be written", true, false, 0, archive},
                          Case{"stopped between the write and its commit", false, true, 0, archive},
                          Case{"the current folder itself", false, false, 0, work},
                          Case{"no such folder", false, false, 0, 5},
                          Case{"no such item", false, false, 3, archive}}) {
        if (c.removeTarget) std::remove(dir.File("ARCH.MFL").c_str());
        // Stays at -1 unless the hook runs, which shows how far the move got: only the refused
        // case reaches the point just before the commit.
        int64_t refusedAt = -1;
        // The hook receives the offset at which the copy starts in the target, 16 here, directly
        // after the title line. Returning false refuses the commit, and the move then has to take
        // the written bytes back.
        const auto hook = [&](int64_t at) {
            refusedAt = at;
            return !c.refuse;
        };
        EXPECT_FALSE(folders.MoveItemToFolder(c.index, c.target, hook)) << c.name;
        EXPECT_EQ(refusedAt, c.refuse ? static_cast<int64_t>(archiveTitle.size()) : -1) << c.name;
        EXPECT_EQ(Subjects(), (std::vector<std::string>{"one", "two", "three"})) << c.name;
        EXPECT_TRUE(folders.deletedItems.empty()) << c.name;
        EXPECT_FALSE(folders.modified) << c.name;
        EXPECT_EQ(ReadFile(dir.File("WORK.MFL")), workBefore) << c.name;
        if (c.removeTarget) {
            EXPECT_FALSE(FileExists(dir.File("ARCH.MFL"))) << c.name;
            // Restores the target for the cases that follow, since they share this directory. The
            // check before it shows that the failed move did not create the file.
            testing::WriteFile(dir.File("ARCH.MFL"), archiveTitle);
        } else {
            EXPECT_EQ(ReadFile(dir.File("ARCH.MFL")), archiveTitle) << c.name;
        }
    }
}

}  // namespace
}  // namespace norvane
