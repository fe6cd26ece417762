// Settings lines, NEWS.PRM reading and rewriting, the order of sources at start-up and the
// password scrambling, with real files in a temporary directory.
#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/netware.h"
#include "core/text.h"
#include "core/viewer_font.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR and LF apart, which the exact line-end checks below depend on. A file that
// cannot be opened gives an empty string rather than an error, so a test that looks for absent
// text first asserts that the write succeeded.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed before
// the function returns and the code under test sees all the bytes. Taking a string_view lets
// contents with NUL bytes through whole.
void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets a fresh settings record, its own directory and an empty environment.
class SettingsTest : public ::testing::Test {
protected:
    // Settings, hooks, viewer font, NetWare identity and process arguments are global to the
    // process, so they are cleared here as well as in TearDown. A test that ran earlier without
    // this fixture then cannot leak its values into this one.
    void SetUp() override {
        ResetSettings();
        ResetSettingsHooks();
        ResetViewerFontState();
        ResetNetWareIdentity();
        SetNetWareShell(nullptr);
        SetProcessArguments({}, {});
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/norvane_settings_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/";
    }
    // The mode is restored before the removal because a test may have taken write permission from
    // the directory, and its entries could not be deleted then. The globals are reset again for
    // tests that do not use this fixture.
    void TearDown() override {
        ::chmod(dir.c_str(), 0700);
        fs::remove_all(dir);
        SetNetWareShell(nullptr);
        SetProcessArguments({}, {});
        ResetSettingsHooks();
        ResetSettings();
        ResetViewerFontState();
        ResetNetWareIdentity();
    }
    std::string Path(const std::string& name) const { return dir + name; }
    // A directory iterator gives no fixed order, so the names are sorted to compare with a literal
    // list. Comparing the whole list also reveals a leftover temporary file, whatever its name.
    std::vector<std::string> DirectoryEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Ends in a slash, because Path() simply appends the name to it.
    std::string dir;
};

// Pins the two ways a line is split. With an equals sign anywhere, the key is all that precedes
// it, with blanks removed and in lower case. Without one, the key ends at the first blank and
// keeps its case.
TEST(SettingLineTest, SplitSettingLine) {
    struct Case {
        std::string line, key, value;
    };
    // The first equals sign decides: "signame = C:/SIG=1.TXT" keeps the second one in the value,
    // while "signame C:\SIG=1.TXT" turns most of the path into the key. Blanks and tabs before a
    // value are dropped, those after it stay. Quotes go only as a pair, so a single quote is
    // itself the value.
    const std::vector<Case> cases = {
        {"nntp-host = news", "nntp-host", "news"},
        {"NNTP-HOST=news", "nntp-host", "news"},
        {"nntp-host news", "nntp-host", "news"},
        {"nntp-host \"news\"", "nntp-host", "news"},
        {"Nntp-host news", "Nntp-host", "news"},
        {" N n t p - h o s t\t= news", "nntp-host", "news"},
        {"organization = \"Example Org\"", "organization", "Example Org"},
        {"organization = \"", "organization", "\""},
        {"organization = \"\"", "organization", ""},
        {"site = a   ", "site", "a   "},
        {"site =\t \tx", "site", "x"},
        {"signame = C:/SIG=1.TXT", "signame", "C:/SIG=1.TXT"},
        {"signame C:\\SIG=1.TXT", "signamec:\\sig", "1.TXT"},
        {"user", "user", ""},
        {"", "", ""},
        {"   ", "", ""},
        {"# a comment", "#", "a comment"},
        {"=value", "", "value"},
    };
    for (const Case& c : cases) {
        SettingLine split = SplitSettingLine(c.line);
        EXPECT_EQ(split.key, c.key) << "'" << c.line << "'";
        EXPECT_EQ(split.value, c.value) << "'" << c.line << "'";
    }
}

// Rows run in order against one settings record that is not reset in between, so a row may start
// from the value an earlier one left. The maildir rows use this: a real path comes before each
// empty value, and falling back to the default is then a visible change.
TEST_F(SettingsTest, ApplySettingLineSetsEachField) {
    struct Case {
        std::string line;
        // Called after the line has been applied. A plain value here would hold what the field
        // contained when the table was built.
        std::function<std::string()> field;
        std::string expected;
    };
    Settings& s = GetSettings();
    s.defaultMailDir = "/default/";
    // Takes a pointer to a numeric field and returns a reader for it. The pointer is copied into
    // the inner lambda and followed only when that is called, so it sees the value the row has
    // just set.
    auto number = [](auto value) { return [value] { return std::to_string(*value); }; };
    // Widths differ by field: 100 characters leave 79 of nntp-host, 90 leave 80 of organization.
    // The mail directory's limit includes its closing slash: one slash, kMailDirWidth - 2 letters
    // and one slash make exactly kMailDirWidth. Numbers differ as well: 65535 wraps to -1 as a
    // title format but stays 65535 as a time-out, and $20 is hexadecimal for 32. A trailing blank
    // is enough to make "30 " no number, which gives 600.
    const std::vector<Case> cases = {
        {"nntp-host = News Server.Example", [&] { return s.nntpHost; }, "newsserver.example"},
        {"nntp-host = " + std::string(100, 'h'), [&] { return s.nntpHost; }, std::string(79, 'h')},
        {"smtp-host = Mail Relay", [&] { return s.smtpHost; }, "mailrelay"},
        {"site = Example.ORG ", [&] { return s.site; }, "Example.ORG "},
        {"organization = " + std::string(90, 'o'), [&] { return s.organization; },
         std::string(80, 'o')},
        {"user = f r e d", [&] { return s.user; }, "fred"},
        {"fullname = Fred  Example", [&] { return s.fullName; }, "Fred  Example"},
        {"signame = my sig.txt", [&] { return s.sigName; }, "mysig.txt"},
        {"maildir = /home/u/mail", [&] { return s.mailDir; }, "/home/u/mail/"},
        {"maildir /home/u/mail/", [&] { return s.mailDir; }, "/home/u/mail/"},
        {"maildir = /home/u/my mail", [&] { return s.mailDir; }, "/home/u/mymail/"},
        // Empty means the default directory, never the root of the file system.
        {"maildir =", [&] { return s.mailDir; }, "/default/"},
        {"maildir = /home/u/mail", [&] { return s.mailDir; }, "/home/u/mail/"},
        {"maildir =   \t", [&] { return s.mailDir; }, "/default/"},
        {"maildir = /x", [&] { return s.mailDir; }, "/x/"},
        {"maildir \"\"", [&] { return s.mailDir; }, "/default/"},
        {"maildir = /" + std::string(300, 'd'), [&] { return s.mailDir; },
         "/" + std::string(kMailDirWidth - 2, 'd') + "/"},
        {"title-format = 2", number(&s.titleFormat), "2"},
        {"title-format = 65535", number(&s.titleFormat), "-1"},
        // A time-out of 0, of no number or out of range would end every receive at once.
        {"timeout = 100", number(&s.timeout), "100"},
        {"timeout = 30 ", number(&s.timeout), "600"},
        {"timeout = 0", number(&s.timeout), "600"},
        {"timeout = 30s", number(&s.timeout), "600"},
        {"timeout = -5", number(&s.timeout), "600"},
        {"timeout = 70000", number(&s.timeout), "600"},
        {"timeout = 65535", number(&s.timeout), "65535"},
        {"timeout=$20", number(&s.timeout), "32"},
        {"viewer-colour = 255", number(&s.viewerColour), "255"},
        {"viewer-colour = blue", number(&s.viewerColour), "0"},
        {"pop-host = Pop Host", [&] { return s.popHost; }, "Pop Host"},
        {"pop-username = ann", [&] { return s.popUser; }, "ann"},
        {"pop-password = \"  x \"", [&] { return s.popPassword; }, "  x "},
    };
    for (const Case& c : cases) {
        ApplySettingLine(c.line);
        EXPECT_EQ(c.field(), c.expected) << c.line;
    }
    // Without an equals sign the key keeps its capital N and so matches no setting. It is still
    // returned as written, and the host is still the 79 letters from the second row.
    EXPECT_EQ(ApplySettingLine("Nntp-host other"), "Nntp-host");
    EXPECT_EQ(s.nntpHost, std::string(79, 'h')) << "a key that matches nothing changes nothing";
}

// Covers the keys whose value is not simply copied: some look only at the key's presence, some at
// a word, some at single bits or a list of numbers.
TEST_F(SettingsTest, FlagsOptionsAndWindowPlacement) {
    Settings& s = GetSettings();
    EXPECT_TRUE(s.batch);
    ApplySettingLine("nobatch");
    EXPECT_FALSE(s.batch) << "any value switches batching off";
    ApplySettingLine("protect = no");
    EXPECT_TRUE(s.protect) << "any value sets protect";

    EXPECT_TRUE(s.nntpCompress);
    // The expected results alternate, so each line has to change the flag and none can pass on
    // what the line before it left. The off words work in any case, and the key with no value at
    // all means on.
    for (const auto& [line, on] : std::vector<std::pair<const char*, bool>>{
             {"nntp-compress = off", false}, {"nntp-compress = on", true},
             {"nntp-compress = NO", false}, {"nntp-compress = yes", true},
             {"nntp-compress = 0", false}, {"nntp-compress", true},
             {"nntp-compress = false", false}, {"nntp-compress = 1", true}}) {
        ApplySettingLine(line);
        EXPECT_EQ(s.nntpCompress, on) << line;
    }

    EXPECT_TRUE(s.threadByReferences);
    ApplySettingLine("thread-by = Subject");
    EXPECT_FALSE(s.threadByReferences);
    ApplySettingLine("thread-by = references");
    EXPECT_TRUE(s.threadByReferences);

    // The number is a set of bits: 1 is full headers and 4 is word wrap, so 5 turns both on. The 2
    // below has neither bit and must clear both flags, while the number itself is kept in options.
    ApplySettingLine("options = 5");
    EXPECT_TRUE(s.fullHeaders);
    EXPECT_TRUE(s.wordWrap);
    ApplySettingLine("options = 2");
    EXPECT_FALSE(s.fullHeaders);
    EXPECT_FALSE(s.wordWrap);
    EXPECT_EQ(s.options, 2);

    ApplySettingLine("win-size 10 20 600 400");
    EXPECT_EQ(std::vector<int>({s.winX, s.winY, s.winWidth, s.winHeight, s.winMaximized}),
              std::vector<int>({10, 20, 600, 400, 0}));
    // Sizes wrap at 16 bits, so 70000 becomes 70000 - 65536 = 4464, while the negative position is
    // kept. The fifth number is reduced to a flag, 9 giving 1. The line before has only four
    // numbers, and the missing fifth reads as 0.
    ApplySettingLine("win-size = -5 7 70000 1 9");
    EXPECT_EQ(std::vector<int>({s.winX, s.winY, s.winWidth, s.winHeight, s.winMaximized}),
              std::vector<int>({-5, 7, 4464, 1, 1}));

    // A description is the face name and 13 numbers. Only six numbers are given here, and the
    // other seven come back as zeros. The blank inside the face name has to survive.
    ApplySettingLine("viewer-font = Courier New,-13,0,0,0,700,1");
    EXPECT_EQ(FormatViewerFont(GetViewerFontState().fontDescription),
              "Courier New,-13,0,0,0,700,1,0,0,0,0,0,0,0");
}

// The star is resolved while the line is applied, and the field then holds the name itself. That
// is why the line is applied again after the identity is reset.
TEST_F(SettingsTest, StarTakesTheNetWareNames) {
    GetNetWareIdentity().loginName = "fred";
    GetNetWareIdentity().loginFullName = "Fred Example";
    ApplySettingLine("user = *");
    ApplySettingLine("fullname = *");
    EXPECT_EQ(GetSettings().user, "fred");
    EXPECT_EQ(GetSettings().fullName, "Fred Example");

    ResetNetWareIdentity();
    ApplySettingLine("user = *");
    EXPECT_EQ(GetSettings().user, "") << "without NetWare the star gives an empty user";
}

// One file mixes the damage a settings file can have, and the good lines between must still take
// effect. The last line has no end, so the final check shows that reading got through all of it.
TEST_F(SettingsTest, ReadSettingsFileSurvivesBadInput) {
    std::string junk = "site = one\r\n";
    // The length is passed because a string built from the literal alone would stop at the NUL: 15
    // characters up to the value and 3 for the value make 18.
    junk += std::string("organization = a\0b", 18) + "\n";  // NUL inside a value
    junk += "\x01\xff\xfe garbage \x80\r\r\n";
    // Two limits apply in turn. The key and its blank take 8 of the 255 characters, leaving 247 of
    // the 300 letters, and the field then keeps 80 of those.
    junk += "signame " + std::string(300, 's') + "\n";  // one line, cut at 255
    // The tail of a cut line is no setting: neither the site here nor the user below.
    junk += "pop-host = " + std::string(255 - 11, 'p') + "site = tail\n";
    // The x's and "user=z" fill the 255 characters exactly, so "user = second" begins right where
    // the line is cut. A reader that carried on from there would take it for a proper line. What
    // remains before the cut has the key "xxx...user", which matches nothing.
    junk += std::string(255 - 6, 'x') + "user=z" + "user = second\n";
    junk += "fullname = Old Mac\rsmtp-host = mac.relay\r";  // lone CRs end lines too
    junk += "\n\r\n";
    junk += "nntp-host = last";  // no final line end
    std::string path = Path("NEWS.PRM");
    WriteBytes(path, junk);

    // The second argument asks for the keys found to be locked. The lock checks at the end
    // therefore also show which lines were recognised, and "user" must not be among them.
    EXPECT_TRUE(ReadSettingsFile(path, true));
    const Settings& s = GetSettings();
    EXPECT_EQ(s.site, "one");
    EXPECT_EQ(s.organization, std::string("a\0b", 3));
    // All 244 characters left on the line are kept: this field is not cut at 80 as the signature
    // name is.
    EXPECT_EQ(s.popHost, std::string(255 - 11, 'p'));
    EXPECT_EQ(s.sigName, std::string(80, 's'));
    EXPECT_EQ(s.user, "") << "the tail of a long line is not a line of its own";
    EXPECT_EQ(s.fullName, "Old Mac");
    EXPECT_EQ(s.smtpHost, "mac.relay");
    EXPECT_EQ(s.nntpHost, "last");
    EXPECT_FALSE(s.lockedKeys.count("user"));
    EXPECT_TRUE(s.lockedKeys.count("site"));
    EXPECT_TRUE(s.lockedKeys.count("nntp-host"));
    EXPECT_TRUE(s.lockedKeys.count("signame"));
}

// The return value says whether the file could be read, not whether it held settings: an empty
// file is a success, a missing one and a directory are failures.
TEST_F(SettingsTest, ReadSettingsFileReportsWhatCannotBeRead) {
    EXPECT_FALSE(ReadSettingsFile(Path("missing"), false));
    EXPECT_FALSE(ReadSettingsFile(dir, false)) << "a directory opens but cannot be read";
    WriteBytes(Path("empty"), "");
    EXPECT_TRUE(ReadSettingsFile(Path("empty"), false));
    WriteBytes(Path("lf"), "site = a\nuser = b\n");
    EXPECT_TRUE(ReadSettingsFile(Path("lf"), false));
    EXPECT_EQ(GetSettings().site, "a");
    EXPECT_EQ(GetSettings().user, "b");
    EXPECT_TRUE(GetSettings().lockedKeys.empty()) << "no lock, no locked keys";
}

// An empty save filter means there is none, and the locked keys decide. Once the filter has
// entries, the keys outside it are the fixed ones and the locks no longer count.
TEST_F(SettingsTest, IsKeyFixedFollowsLocksOrTheSaveFilter) {
    Settings& s = GetSettings();
    s.lockedKeys = {"user"};
    EXPECT_TRUE(IsKeyFixed("user"));
    EXPECT_FALSE(IsKeyFixed("site"));
    s.saveFilter = {"options", "user"};
    EXPECT_FALSE(IsKeyFixed("user")) << "the filter decides, locks or not";
    EXPECT_TRUE(IsKeyFixed("site"));
}

// Shows the rewrite line by line. A known key's first line is replaced where it stands, other
// lines keep their text and place, and known keys the file lacks follow at the end in a fixed
// order. Line ends all become CR LF, including that of the last line, which had none.
TEST_F(SettingsTest, WriteKeepsOtherLinesAndReplacesTheFirstOfAKey) {
    std::string path = Path("NEWS.PRM");
    // "NNTP-HOST=old" is replaced because the equals sign makes its key lower case. "Site not the
    // site key" has none, so its key stays "Site", and a real site line is added at the end. The
    // long line must come through whole, although reading settings cuts a line at 255 characters.
    WriteBytes(path,
               "# my settings\r\n"
               "user = a\r\n"
               "unknown-key = 1\n"
               "user = b\r\n"
               "   \r\n"
               "NNTP-HOST=old\r\n"
               "long " +
                   std::string(400, 'L') +
                   "\r\n"
                   "Site not the site key");
    Settings& s = GetSettings();
    s.user = "fred";
    s.nntpHost = "news.example.org";
    s.site = "example.org";
    s.winX = 10;
    s.winY = 20;
    s.winWidth = 600;
    s.winHeight = 400;
    // The written number combines this value with the flags: word wrap adds bit 4 to the 2, so the
    // file says 6, and the 2 that belongs to neither flag is kept.
    s.options = 2;
    s.wordWrap = true;
    s.popPassword = ScramblePassword("secret");

    ASSERT_TRUE(WriteSettingsFile(path));
    // Keys are padded to 20 columns before the equals sign, so a rewritten line can be told from
    // one that was merely copied: the second user line keeps its short form.
    std::string expected =
        "# my settings\r\n"
        "user                = fred\r\n"
        "unknown-key = 1\r\n"
        "user = b\r\n"
        "   \r\n"
        "nntp-host           = news.example.org\r\n"
        "long " +
        std::string(400, 'L') +
        "\r\n"
        "Site not the site key\r\n"
        "site                = example.org\r\n"
        "fullname            = \r\n"
        "smtp-host           = \r\n"
        "organization        = \r\n"
        "signame             = \r\n"
        "options             = 6\r\n"
        "title-format        = 4\r\n"
        "viewer-font         = System,-12,0,0,0,0,0,0,0,0,0,0,0,0\r\n"
        "win-size            = 10 20 600 400 0\r\n"
        "pop-host            = \r\n"
        "pop-username        = \r\n"
        "pop-password        = " +
        ScramblePassword("secret") + "\r\n";
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"NEWS.PRM"}) << "no temporary file left";

    // WriteBytes made the old file with the process's default permissions, so under a usual umask
    // the 0600 has to come from the rewrite.
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds the POP password";

    // Cleared first, so that the values checked below can only come from the file.
    ResetSettings();
    ASSERT_TRUE(ReadSettingsFile(path, false));
    EXPECT_EQ(GetSettings().user, "b") << "the later duplicate wins on reading";
    EXPECT_EQ(GetSettings().nntpHost, "news.example.org");
}

TEST_F(SettingsTest, OnlyAChosenViewerColourAndAnOnFixedWidthAreWritten) {
    const std::string path = Path("NEWS.PRM");
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // applied before writing
        bool colourWritten;
        const char* fixedLine;  // expected, or null for none
    };
    const Case cases[] = {
        {"nothing chosen", {}, false, nullptr},
        {"a colour from the settings file", {"viewer-colour = 255"}, true, nullptr},
        {"fixed width on", {"viewer-fixed = 1"}, false, "viewer-fixed        = 1\r\n"},
        {"fixed width as a word", {"viewer-fixed = yes"}, false, "viewer-fixed        = 1\r\n"},
        {"fixed width off", {"viewer-fixed = 0"}, false, nullptr},
    };
    // Each case starts with no file as well as fresh state, because a rewrite keeps the lines it
    // finds, and one from the case before would otherwise be counted here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSettings();
        // The fixed width flag lives in the viewer font state and not in the settings record, so
        // ResetSettings alone would carry it into the next case.
        ResetViewerFontState();
        std::remove(path.c_str());
        for (const std::string& line : c.lines) ApplySettingLine(line);
        GetSettings().saveFilter = SaveSettingsKeys();
        ASSERT_TRUE(WriteSettingsFile(path));
        const std::string written = ReadBytes(path);
        EXPECT_EQ(written.find("viewer-colour       = 255\r\n") != std::string::npos,
                  c.colourWritten)
            << written;
        // The check above looks for the complete line, this one for the key in any form, so a
        // colour line with some other value is caught too.
        EXPECT_EQ(written.find("viewer-colour") != std::string::npos, c.colourWritten);
        if (c.fixedLine) {
            EXPECT_NE(written.find(c.fixedLine), std::string::npos) << written;
        } else {
            EXPECT_EQ(written.find("viewer-fixed"), std::string::npos) << written;
        }
    }
    // Turned off again after it was written, the line stays and reads as off.
    ResetSettings();
    ResetViewerFontState();
    GetSettings().saveFilter = SaveSettingsKeys();
    GetViewerFontState().useFixedFont = true;
    ASSERT_TRUE(WriteSettingsFile(path));
    GetViewerFontState().useFixedFont = false;
    ASSERT_TRUE(WriteSettingsFile(path));
    // Set against the expected result on purpose: had the rewrite dropped the line instead of
    // writing it as off, reading would leave this at true and the check would fail.
    GetViewerFontState().useFixedFont = true;
    ASSERT_TRUE(ReadSettingsFile(path, false));
    EXPECT_FALSE(GetViewerFontState().useFixedFont);
    ResetViewerFontState();
}

// Zero has two meanings here. A zoom nobody chose is 0 and adds no line, while "viewer-zoom = 0"
// is a choice and is written. The number alone cannot tell them apart, so the state must also
// record that a choice was made.
TEST_F(SettingsTest, TheViewerZoomIsWrittenOnlyOnceChosenAndReadWithinItsSteps) {
    const std::string path = Path("NEWS.PRM");
    struct Case {
        const char* name;
        const char* line;     // applied before writing, or null
        int zoom;             // what the line reads as
        const char* written;  // the line Save settings writes, or null for none
    };
    // Values out of range are limited to the nearest step when the line is read, so 99 is held as
    // 12 and written as 12, and -40 becomes -6 in the same way.
    const Case cases[] = {
        {"never zoomed", nullptr, 0, nullptr},
        {"two steps larger", "viewer-zoom = 2", 2, "viewer-zoom         = 2\r\n"},
        {"smaller", "viewer-zoom = -3", -3, "viewer-zoom         = -3\r\n"},
        {"back to the chosen size", "viewer-zoom = 0", 0, "viewer-zoom         = 0\r\n"},
        {"beyond the largest step", "viewer-zoom = 99", kZoomStepsIn, "viewer-zoom         = 12\r\n"},
        {"beyond the smallest step", "viewer-zoom = -40", kZoomStepsOut,
         "viewer-zoom         = -6\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSettings();
        ResetViewerFontState();
        std::remove(path.c_str());
        if (c.line) ApplySettingLine(c.line);
        EXPECT_EQ(GetViewerFontState().zoom, c.zoom);
        GetSettings().saveFilter = SaveSettingsKeys();
        ASSERT_TRUE(WriteSettingsFile(path));
        const std::string written = ReadBytes(path);
        if (c.written) {
            EXPECT_NE(written.find(c.written), std::string::npos) << written;
        } else {
            EXPECT_EQ(written.find("viewer-zoom"), std::string::npos) << written;
        }
    }
    ResetViewerFontState();
}

// Save settings uses a filter: keys outside it keep their old lines even when the record holds
// other values, as user and site do here. Keys inside it are replaced in place or added at the
// end.
TEST_F(SettingsTest, WriteWithSaveFilterChangesOnlyItsKeys) {
    std::string path = Path("NEWS.PRM");
    std::string original = "user = jim\r\noptions = 0\r\nsite = old.example\r\n";
    WriteBytes(path, original);
    Settings& s = GetSettings();
    s.user = "someone else";
    s.site = "new.example";
    s.fullHeaders = true;
    s.titleFormat = 2;
    s.lockedKeys = {"options", "user"};
    // viewer-colour is in the filter, yet no line for it is expected below, since no colour was
    // chosen. The filter permits a key to be written but does not force it.
    s.saveFilter = {"options",       "title-format", "viewer-font",
                    "viewer-colour", "win-size",     "pop-password"};

    ASSERT_TRUE(WriteSettingsFile(path));
    EXPECT_EQ(ReadBytes(path),
              "user = jim\r\n"
              "options             = 1\r\n"
              "site = old.example\r\n"
              "title-format        = 2\r\n"
              "viewer-font         = System,-12,0,0,0,0,0,0,0,0,0,0,0,0\r\n"
              "win-size            = 0 0 0 0 0\r\n"
              "pop-password        = \r\n")
        << "options is locked but one of the six keys, so Save settings writes it";
}

// Without a filter the locks decide. The locked user line stays as it was, and the locked
// nntp-host, which the file lacks, is not added either. Unlocked keys such as site are still
// appended.
TEST_F(SettingsTest, SetupSaveLeavesLockedKeysAlone) {
    std::string path = Path("NEWS.PRM");
    WriteBytes(path, "user = jim\r\n");
    GetSettings().user = "admin-set";
    GetSettings().nntpHost = "admin.news";
    GetSettings().lockedKeys = {"user", "nntp-host"};
    ASSERT_TRUE(WriteSettingsFile(path));
    std::string written = ReadBytes(path);
    // rfind with position 0 can match only at the very start, so this is a "begins with" test.
    // Several tests below use the same form.
    EXPECT_EQ(written.rfind("user = jim\r\n", 0), 0u);
    EXPECT_EQ(written.find("admin"), std::string::npos);
    EXPECT_NE(written.find("site                = \r\n"), std::string::npos);
}

// Each value would change if written bare: reading drops blanks at the front and removes a
// surrounding pair of quotes. The test checks the values read back and not the exact form in the
// file.
TEST_F(SettingsTest, ValuesThatWouldNotReadBackAreQuoted) {
    std::string path = Path("NEWS.PRM");
    Settings& s = GetSettings();
    s.fullName = "  Fred";
    s.organization = "\"Quoted\"";
    s.site = "\"";
    // Scrambled passwords may begin with a blank; find one that does.
    std::string password;
    // Tries one-character passwords until a stored form begins with a blank. Adding "pw"
    // afterwards relies on the first stored character not depending on those that follow. The loop
    // ends before 127, so c cannot overflow where char is signed.
    for (char c = 33; c < 127 && password.empty(); ++c) {
        if (ScramblePassword(std::string(1, c))[0] == ' ') password = std::string(1, c) + "pw";
    }
    ASSERT_FALSE(password.empty());
    s.popPassword = ScramblePassword(password);
    ASSERT_TRUE(WriteSettingsFile(path));

    ResetSettings();
    ASSERT_TRUE(ReadSettingsFile(path, false));
    EXPECT_EQ(GetSettings().fullName, "  Fred");
    EXPECT_EQ(GetSettings().organization, "\"Quoted\"");
    EXPECT_EQ(GetSettings().site, "\"");
    EXPECT_EQ(UnscramblePassword(GetSettings().popPassword), password);
}

// Lets the rewrite fail at each of its steps in turn: creating the temporary file, writing it,
// syncing it and renaming it. Each time the old contents must be untouched and the temporary gone,
// which the directory listing shows.
TEST_F(SettingsTest, FailedRewriteLeavesTheOldFileAndNoTemporary) {
    std::string path = Path("NEWS.PRM");
    const std::string original = "user = jim\r\n# comment\n";
    for (SettingsWriteFault fault : {SettingsWriteFault::kCreate, SettingsWriteFault::kWrite,
                                     SettingsWriteFault::kSync, SettingsWriteFault::kRename}) {
        // Restored for each fault, so a round does not depend on how the one before ended.
        WriteBytes(path, original);
        GetSettings().user = "fred";
        GetSettingsHooks().writeFault = fault;
        EXPECT_FALSE(WriteSettingsFile(path)) << static_cast<int>(fault);
        EXPECT_EQ(ReadBytes(path), original) << static_cast<int>(fault);
        EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"NEWS.PRM"})
            << static_cast<int>(fault);
    }
    GetSettingsHooks().writeFault = SettingsWriteFault::kNone;

    // A stale temporary file from an interrupted run is replaced, not appended to.
    WriteBytes(Path("NEWS.$$$"), "stale\r\n");
    ::chmod(Path("NEWS.$$$").c_str(), 0644);
    EXPECT_TRUE(WriteSettingsFile(path));
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"NEWS.PRM"});
    EXPECT_EQ(ReadBytes(path).find("stale"), std::string::npos);
}

TEST_F(SettingsTest, ReadOnlyDirectoryLeavesTheOldFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only directories; the injected failure covers it";
    std::string path = Path("NEWS.PRM");
    const std::string original = "user = jim\r\n";
    WriteBytes(path, original);
    // The directory can still be read and searched but takes no new entries. NEWS.PRM itself
    // remains writable, so the failure has to come from the temporary file that cannot be created
    // beside it, and not from opening the old file.
    ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
    GetSettings().user = "fred";
    EXPECT_FALSE(WriteSettingsFile(path));
    ::chmod(dir.c_str(), 0700);
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"NEWS.PRM"});
}

TEST_F(SettingsTest, ARewriteThroughALinkReplacesItsTarget) {
    // Dotfile managers keep NEWS.PRM as a link into their own tree; the link must stay.
    struct Case {
        const char* name;
        // A name beginning with "DOTS/" stands for an absolute path into the test's directory.
        // Other names go into the link unchanged and are resolved from the directory the link is
        // in, so "news.prm" in dots/link means dots/news.prm.
        std::vector<std::pair<std::string, std::string>> links;  // link, what it names
        std::string target;                                      // the file rewritten
        bool targetExists;
    };
    const std::vector<Case> cases = {
        {"absolute", {{"NEWS.PRM", "DOTS/news.prm"}}, "dots/news.prm", true},
        {"relative", {{"NEWS.PRM", "dots/news.prm"}}, "dots/news.prm", true},
        {"a chain", {{"NEWS.PRM", "hop"}, {"hop", "dots/news.prm"}}, "dots/news.prm", true},
        {"relative to its own directory",
         {{"NEWS.PRM", "dots/link"}, {"dots/link", "news.prm"}},
         "dots/news.prm",
         true},
        {"dangling", {{"NEWS.PRM", "dots/new.prm"}}, "dots/new.prm", false},
    };
    for (const Case& c : cases) {
        // Removes the directory itself too, and the next call makes it again along with dots.
        // Links and files of the previous row would otherwise get in the way of this one.
        fs::remove_all(dir);
        fs::create_directories(Path("dots"));
        for (const auto& [link, named] : c.links) {
            // Cuts off the five characters of "DOTS/" and builds the absolute path from the rest.
            std::string to = named.rfind("DOTS/", 0) == 0 ? Path("dots/" + named.substr(5)) : named;
            fs::create_symlink(to, Path(link));
        }
        if (c.targetExists) WriteBytes(Path(c.target), "# mine\r\nuser = jim\r\n");
        GetSettings().user = "fred";
        ASSERT_TRUE(WriteSettingsFile(Path("NEWS.PRM"))) << c.name;
        EXPECT_TRUE(fs::is_symlink(Path("NEWS.PRM"))) << c.name;
        const std::string written = ReadBytes(Path(c.target));
        EXPECT_EQ(written.rfind(c.targetExists ? "# mine\r\nuser                = fred\r\n"
                                               : "user                = fred\r\n",
                                0),
                  0u)
            << c.name << ": " << written;
        EXPECT_EQ(ReadBytes(Path("NEWS.PRM")), written) << c.name;
        // The temporary file's name is the target's with the extension replaced, so it is looked
        // for beside the link and beside both possible targets.
        EXPECT_FALSE(fs::exists(Path("NEWS.$$$")) || fs::exists(Path("dots/news.$$$")) ||
                     fs::exists(Path("dots/new.$$$")))
            << c.name;
    }

    // A failed rewrite leaves link and target alone.
    GetSettingsHooks().writeFault = SettingsWriteFault::kRename;
    // Builds on the last row of the table, which left NEWS.PRM as a link to dots/new.prm, a file
    // that exists by now. That row has to stay last, or this part would look at a target that is
    // not there.
    const std::string before = ReadBytes(Path("dots/new.prm"));
    EXPECT_FALSE(WriteSettingsFile(Path("NEWS.PRM")));
    EXPECT_TRUE(fs::is_symlink(Path("NEWS.PRM")));
    EXPECT_EQ(ReadBytes(Path("dots/new.prm")), before);
    EXPECT_FALSE(fs::exists(Path("dots/new.$$$")));
}

TEST_F(SettingsTest, UnreadableOldFileIsNotReplacedByAnEmptyOne) {
    std::string path = Path("NEWS.PRM");
    // Opening a directory for reading works but reading from it fails. The rewrite must take this
    // as an error and not as a file without lines, or it would go on to replace something it never
    // read.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);  // exists, opens, but cannot be read as lines
    EXPECT_FALSE(WriteSettingsFile(path));
    EXPECT_TRUE(fs::is_directory(path));

    std::string missing = Path("fresh/NEWS.PRM");
    EXPECT_FALSE(WriteSettingsFile(missing)) << "no directory to write into";
    std::string absent = Path("NEW.PRM");
    EXPECT_TRUE(WriteSettingsFile(absent)) << "a missing file is simply created";
    EXPECT_EQ(ReadBytes(absent).rfind("user                = \r\n", 0), 0u);
}

// Plain ASCII passwords keep their length when scrambled, and the result depends only on the text:
// a second call in the same process gives the same characters.
TEST(PasswordTest, ScrambleIsReversibleAndPrintable) {
    EXPECT_EQ(ScramblePassword(""), "");
    EXPECT_EQ(UnscramblePassword(""), "");
    std::string printable;
    for (int c = 32; c < 128; ++c) printable += static_cast<char>(c);
    for (const std::string& text :
         {printable, std::string("secret"), std::string(80, 'a'), std::string(1, ' ')}) {
        std::string scrambled = ScramblePassword(text);
        EXPECT_EQ(scrambled.size(), text.size());
        EXPECT_EQ(UnscramblePassword(scrambled), text);
        EXPECT_EQ(ScramblePassword(text), scrambled) << "re-seeded on every call";
        for (char c : scrambled) {
            EXPECT_GE(static_cast<unsigned char>(c), 32);
            EXPECT_LE(static_cast<unsigned char>(c), 127);
        }
    }
    EXPECT_NE(ScramblePassword("secret"), "secret");
    // Four equal letters make the position the only difference, so two equal stored characters
    // would mean that both were scrambled with the same number.
    EXPECT_NE(ScramblePassword("aaaa").substr(0, 1), ScramblePassword("aaaa").substr(1, 1))
        << "each position draws its own number";
    // Runs through all byte values, including NUL and those above 127. The cast to unsigned char
    // is needed because char may be signed, and a high byte would then compare as negative.
    for (int c = 0; c < 256; ++c) {
        std::string scrambled = ScramblePassword(std::string(1, static_cast<char>(c)));
        EXPECT_GE(static_cast<unsigned char>(scrambled[0]), 32) << c;
        EXPECT_LE(static_cast<unsigned char>(scrambled[0]), 127) << c;
    }
}

TEST(PasswordScramble, StoredFormsOfEarlierVersionsReadBackAsBefore) {
    // Stored forms written by earlier versions of the program, with the password typed.
    struct Stored {
        const char* plain;
        const char* stored;
    };
    const Stored cases[] = {
        {"secret", "xQz4pn"},
        {"hunter2", "ma%6plW"},
        {"P@ss w0rd!", "U,*5+qU&&T"},
        {" lead", "%X|#o"},
        {"~{|}", "#g3?"},
        {"\"q\"", "']9"},
        {"a=b#c", "f)yEn"},
        {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
         "5}IU?/[KZlG{1bm[W@Y<UQBh=Bg)Sv10\x7f.b8'?;CO8y6ENEcwhKhsxf(J!sOcy"},
        {"p\x7f", "uk"},
    };
    // Both directions are compared with fixed text. A round trip alone would still pass if the two
    // functions changed together, yet passwords already stored in users' files would no longer
    // read back.
    for (const Stored& c : cases) {
        EXPECT_EQ(UnscramblePassword(c.stored), c.plain) << c.plain;
        EXPECT_EQ(ScramblePassword(c.plain), c.stored) << "the same stored form: " << c.plain;
    }
}

// Bytes outside ASCII have to be stored as characters from 32 to 127 as well, so their stored form
// may be longer than the password. Only the round trip and the range are checked for all cases,
// not equal length.
TEST(PasswordScramble, EveryPasswordRoundTripsAndIsStoredAsPrintableAscii) {
    std::string everyByte;
    for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
    std::string longUtf8;
    for (int i = 0; i < 40; ++i) longUtf8 += "\xc3\xa4";  // 80 bytes of ä
    // Some literals are split in two because a hexadecimal escape takes in as many hex digits as
    // follow: joined up, "\xac" and "100" would be read as one escape. The password that begins
    // with the marker itself has to come back unchanged too.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a German letter", "p\xc3\xa4ss"},
        {"a euro sign, whose last byte is 0xAC",
         "\xe2\x82\xac"
         "100"},
        {"a continuation byte 0x80", "\xc3\x80"},
        {"Cyrillic only", "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c"},
        {"a percent sign beside a letter", "50%\xc3\xa9"},
        {"a tab", "tab\there"},
        {"begins with the two characters that mark the new form",
         "\x7f\x7f"
         "abc"},
        {"every byte", everyByte},
        {"the longest field, all two-byte letters", longUtf8},
    };
    for (const auto& [name, plain] : cases) {
        const std::string stored = ScramblePassword(plain);
        EXPECT_EQ(UnscramblePassword(stored), plain) << name;
        // The limit on the stored length is promised only for passwords that fit a settings field.
        // The case of all 256 byte values is there for the round trip.
        if (plain.size() <= kFieldWidth) {
            EXPECT_LE(stored.size(), kPasswordWidth) << name;
        }
        for (char c : stored) {
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127)
                << name;
        }
    }
}

// Runs without the fixture, so it makes its own directory and resets the global settings before,
// between and after. The reset between writing and reading makes sure both passwords come from the
// file.
TEST(PasswordScramble, ANonAsciiPasswordSurvivesNewsPrm) {
    char pattern[] = "/tmp/norvane_scramble_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/NEWS.PRM";
    ResetSettings();
    GetSettings().popPassword = ScramblePassword("p\xc3\xa4ss");
    GetSettings().nntpPassword = ScramblePassword(
        "\xc3\xbc"
        "ber");
    ASSERT_TRUE(WriteSettingsFile(path));
    ResetSettings();
    ASSERT_TRUE(ReadSettingsFile(path, false));
    EXPECT_EQ(UnscramblePassword(GetSettings().popPassword), "p\xc3\xa4ss");
    EXPECT_EQ(UnscramblePassword(GetSettings().nntpPassword),
              "\xc3\xbc"
              "ber");
    ResetSettings();
    fs::remove_all(pattern);
}

TEST_F(SettingsTest, SecurityAndLoginKeysAreReadAndWritten) {
    struct Case {
        const char* line;
        // A pointer to member, so one table can name the field to check and the loops can apply it
        // to whichever settings record is current.
        std::string Settings::*field;
        const char* value;
    };
    // The security words lose their blanks and capitals, so "start tls" becomes "starttls". User
    // names keep both, and passwords are taken as they stand, already scrambled.
    const Case cases[] = {
        {"nntp-security = TLS", &Settings::nntpSecurity, "tls"},
        {"pop-security  start tls", &Settings::popSecurity, "starttls"},
        {"smtp-security=None", &Settings::smtpSecurity, "none"},
        {"nntp-username = Fred Bloggs", &Settings::nntpUser, "Fred Bloggs"},
        {"nntp-password = xQz4pn", &Settings::nntpPassword, "xQz4pn"},
        {"smtp-username = fred@example.org", &Settings::smtpUser, "fred@example.org"},
        {"smtp-password = xQz4pn", &Settings::smtpPassword, "xQz4pn"},
    };
    for (const Case& c : cases) {
        ResetSettings();
        ApplySettingLine(c.line);
        EXPECT_EQ(GetSettings().*c.field, c.value) << c.line;
    }

    // Written by Setup's OK, and read back the same.
    ResetSettings();
    // Applied together this time, after being checked one by one above: no line may disturb a
    // field that another has set, and all of them must pass through one file.
    for (const Case& c : cases) ApplySettingLine(c.line);
    const std::string path = Path("NEWS.PRM");
    ASSERT_TRUE(WriteSettingsFile(path));
    const std::string written = ReadBytes(path);
    EXPECT_NE(written.find("nntp-security       = tls\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("smtp-password       = xQz4pn\r\n"), std::string::npos) << written;
    ResetSettings();
    ASSERT_TRUE(ReadSettingsFile(path, false));
    for (const Case& c : cases) EXPECT_EQ(GetSettings().*c.field, c.value) << c.line;
}

TEST_F(SettingsTest, AFileFromBeforeTheSecurityKeysIsRewrittenAsBefore) {
    // Setup's OK and Save settings on settings without the new keys add no lines for them.
    const std::string path = Path("NEWS.PRM");
    GetSettings().user = "fred";
    ASSERT_TRUE(WriteSettingsFile(path));
    const std::string written = ReadBytes(path);
    // "security" is part of the three security keys for news, POP and SMTP, so this one word
    // covers them all.
    for (const char* key :
         {"security", "nntp-username", "nntp-password", "smtp-username", "smtp-password"}) {
        EXPECT_EQ(written.find(key), std::string::npos) << key;
    }
    // In contrast to the newer keys, the POP password has its line even when empty.
    EXPECT_NE(written.find("pop-password        = \r\n"), std::string::npos);

    // A key the file holds is rewritten even when it is emptied.
    WriteBytes(path, "nntp-password = xQz4pn\r\n");
    GetSettings().nntpPassword.clear();
    ASSERT_TRUE(WriteSettingsFile(path));
    EXPECT_EQ(ReadBytes(path).rfind("nntp-password       = \r\n", 0), 0u);
}

// The three passwords belong to the keys of Save settings, the user names and security words do
// not. Each field is given a value that differs from the file, so reading back shows which side
// won.
TEST_F(SettingsTest, SaveSettingsWritesThePasswordsAndLeavesTheRestAlone) {
    const std::string path = Path("NEWS.PRM");
    WriteBytes(path, "user = jim\r\nnntp-username = jim\r\nsmtp-security = none\r\n");
    Settings& s = GetSettings();
    s.user = "fred";
    s.nntpUser = "fred";
    s.smtpSecurity = "tls";
    s.nntpPassword = ScramblePassword("one");
    s.smtpPassword = ScramblePassword("two");
    s.popPassword = ScramblePassword("three");
    s.saveFilter = SaveSettingsKeys();
    ASSERT_TRUE(WriteSettingsFile(path));
    s.saveFilter.clear();
    ResetSettings();
    ASSERT_TRUE(ReadSettingsFile(path, false));
    EXPECT_EQ(GetSettings().user, "jim");
    EXPECT_EQ(GetSettings().nntpUser, "jim");
    EXPECT_EQ(GetSettings().smtpSecurity, "none");
    EXPECT_EQ(UnscramblePassword(GetSettings().nntpPassword), "one");
    EXPECT_EQ(UnscramblePassword(GetSettings().smtpPassword), "two");
    EXPECT_EQ(UnscramblePassword(GetSettings().popPassword), "three");
}

// The two locked keys cover both cases: nntp-security has a line in the file, which must keep its
// old spacing and value, and smtp-username has none, so none may be added.
TEST_F(SettingsTest, LockedLoginKeysAreNotWrittenBySetup) {
    const std::string path = Path("NEWS.PRM");
    WriteBytes(path, "nntp-security = tls\r\n");
    GetSettings().lockedKeys = {"nntp-security", "smtp-username"};
    GetSettings().nntpSecurity = "none";
    GetSettings().smtpUser = "fred";
    ASSERT_TRUE(WriteSettingsFile(path));
    const std::string written = ReadBytes(path);
    // The added lines begin with user, so finding it directly after the old line shows that
    // nothing was put between them.
    EXPECT_EQ(written.rfind("nntp-security = tls\r\nuser ", 0), 0u) << written;
    // The search starts at 1 to pass over the old line at position 0, so a hit would be a second
    // line for the same key.
    EXPECT_EQ(written.find("nntp-security", 1), std::string::npos) << written;
    EXPECT_EQ(written.find("smtp-username"), std::string::npos) << written;
}

TEST_F(SettingsTest, LeftoversOfACrashedRewriteGoAtStart) {
    // Points the program at the test's directory through the command line, so LoadSettings does
    // its start-up work there.
    SetProcessArguments({"-maildir=" + dir}, {});
    WriteBytes(Path("NEWS.$$$"), "half a file");
    WriteBytes(Path("INBOX.MFL"), "mail");
    LoadSettings();
    // The half-written temporary is gone and the mail file is left alone. NEWS.LCK was not there
    // before, so it comes from LoadSettings, and no NEWS.PRM is created merely by starting.
    EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"INBOX.MFL", "NEWS.LCK"}));
}

}  // namespace
}  // namespace norvane
