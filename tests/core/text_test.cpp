// Edge behaviour of the text, number, path and lookup helpers that callers rely on.
#include "core/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace norvane {
namespace {

// One row of a table for helpers that map one text to another. The name goes into the failure
// message, so a failing row can be found without counting. A plain literal given to a std::string
// member stops at its first NUL, so a row with an embedded NUL would need an explicit length.
struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(TextTest, CaseConversionTouchesOnlyAsciiLetters) {
    // The bytes 0xe4 and 0xfc are lower-case umlauts in Windows-1252. They have to come back
    // unchanged, which a conversion that follows the locale could not promise.
    EXPECT_EQ(UpperCase("abz-AZ 09\xe4\xfc"), "ABZ-AZ 09\xe4\xfc");
    // '@' (0x40) and '[' (0x5B) are the direct neighbours of 'A' to 'Z', so a range check that is
    // off by one shows up here.
    EXPECT_EQ(LowerCase("ABZ-az 09\xc4\xdc@["), "abz-az 09\xc4\xdc@[");
    // The explicit length 3 keeps the NUL and the 'b' after it. Without it both strings would be
    // just one letter and the test would not show that conversion goes on past a NUL.
    EXPECT_EQ(UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
}

TEST(TextTest, RemoveBlanksDropsSpacesAndTabsAnywhere) {
    EXPECT_EQ(RemoveBlanks(" nntp-host\t"), "nntp-host");
    // The tab sits inside "Ex\tample", so this row shows that blanks in the middle of a word go
    // too, not just those at the ends.
    EXPECT_EQ(RemoveBlanks("News Server.Ex\tample "), "NewsServer.Example");
    EXPECT_EQ(RemoveBlanks(" \t "), "");
}

TEST(TextTest, FirstWordAndAfterFirstWordSplitOnlyAtSpaces) {
    // Leading spaces are skipped and the word runs to the next space: "  news  server" gives
    // "news". A tab counts as part of the word, so callers that accept tabs must replace them
    // first.
    const std::vector<TextCase> firstWord = {
        {"leading and inner spaces", "  news  server", "news"},
        {"one word", "news", "news"},
        {"tab is an ordinary character", "\tnntp-host news", "\tnntp-host"},
        {"spaces only", "   ", ""},
        {"empty", "", ""},
    };
    for (const auto& c : firstWord) EXPECT_EQ(FirstWord(c.input), c.expected) << c.name;

    // The spaces before the word, the word and the spaces right after it are dropped, and the
    // remainder is left as it is. "a  b  c  " therefore gives "b  c  " with its double and
    // trailing spaces intact.
    const std::vector<TextCase> afterFirstWord = {
        {"rest after the spaces", "  news  server", "server"},
        {"single word", "news", ""},
        {"single word with trailing spaces", "news   ", ""},
        {"inner and trailing spaces kept", "a  b  c  ", "b  c  "},
        {"tab does not separate", "a\tb c", "c"},
        {"empty", "", ""},
    };
    for (const auto& c : afterFirstWord) EXPECT_EQ(AfterFirstWord(c.input), c.expected) << c.name;
}

TEST(TextTest, SplitFirstWordAndCutAtConsumeTheirPart) {
    // SplitFirstWord returns what FirstWord would and leaves in the argument what AfterFirstWord
    // would, so repeated calls walk through a command line word by word.
    std::string text = " GROUP  alt.test 12 ";
    EXPECT_EQ(SplitFirstWord(text), "GROUP");
    EXPECT_EQ(text, "alt.test 12 ");
    EXPECT_EQ(SplitFirstWord(text), "alt.test");
    // The space after "12" is consumed with the word. That leaves an empty text, which a loop can
    // use as its end condition.
    EXPECT_EQ(SplitFirstWord(text), "12");
    EXPECT_EQ(text, "");
    EXPECT_EQ(SplitFirstWord(text), "");

    // CutAt removes the delimiter along with the part before it: "Courier,-13,0" yields "Courier"
    // and leaves "-13,0".
    text = "Courier,-13,0";
    EXPECT_EQ(CutAt(text, ','), "Courier");
    EXPECT_EQ(text, "-13,0");
    // An empty part does not mean the end of the text: ",x" gives "" while "x" is still waiting. A
    // loop has to test the remaining text, not the returned part.
    text = ",x";
    EXPECT_EQ(CutAt(text, ','), "");
    EXPECT_EQ(text, "x");
    // Without a delimiter the whole text is taken and nothing remains, so the last field of a list
    // needs no special case.
    text = "no delimiter";
    EXPECT_EQ(CutAt(text, ','), "no delimiter");
    EXPECT_EQ(text, "");
}

TEST(TextTest, TakeNumberReadsSignSpacesDigitsAndTrailingSpaces) {
    struct Case {
        const char* name;
        std::string input;
        int32_t value;
        std::string rest;
    };
    // The order is sign, spaces, digits, trailing spaces. In " -5" the space comes first, so the
    // '-' is no longer looked for: the space is consumed, no digit follows, and the result is 0
    // with "-5" left. For large values just the low 32 bits count: 4294967297 is 2^32 + 1 and
    // gives 1, while 2147483648 is 2^31 and gives INT32_MIN.
    const std::vector<Case> cases = {
        {"sign with spaces after it", "-  12 abc", -12, "abc"},
        {"no digits", "abc", 0, "abc"},
        {"sign and spaces consumed without digits", "-  x", 0, "x"},
        {"leading spaces", "   7", 7, ""},
        {"sign only in the first position", " -5", 0, "-5"},
        {"digits stop at a non-digit", "12ab", 12, "ab"},
        {"tab is not skipped", "\t3", 0, "\t3"},
        {"empty", "", 0, ""},
        {"wraps without overflow check", "4294967297", 1, ""},
        {"wraps into the negative range", "2147483648", INT32_MIN, ""},
    };
    for (const auto& c : cases) {
        // TakeNumber consumes its argument, so it works on a copy and the table row stays intact.
        std::string text = c.input;
        EXPECT_EQ(TakeNumber(text), c.value) << c.name;
        EXPECT_EQ(text, c.rest) << c.name;
    }

    // Reading a list relies on the trailing spaces being consumed. After 20 the text is "-5" and
    // not " -5", so the sign is in the first position and counts.
    std::string text = "10 20 -5";
    EXPECT_EQ(TakeNumber(text), 10);
    EXPECT_EQ(TakeNumber(text), 20);
    EXPECT_EQ(TakeNumber(text), -5);
    EXPECT_EQ(text, "");
}

TEST(TextTest, TextToIntAcceptsOnlyAWholeNumber) {
    struct Case {
        std::string input;
        int32_t value;
    };
    // The accepted form is leading spaces, an optional sign, then decimal digits or '$' with hex
    // digits, right up to the end of the text. "-$10" is -16, but "42 " is 0 because of its
    // trailing space. Unlike TakeNumber, a value outside 32 bits gives 0 and does not wrap. Since
    // bad input also gives 0, a caller cannot tell it from a real zero.
    const std::vector<Case> cases = {
        {" 42", 42},
        {"42 ", 0},
        {"$1F", 31},
        {"$1f", 31},
        {"x", 0},
        {"", 0},
        {"   ", 0},
        {"-17", -17},
        {"+17", 17},
        {"-$10", -16},
        {"$", 0},
        {"-", 0},
        {"+", 0},
        {"1 2", 0},
        {"\t5", 0},
        {"0x10", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", 0},
        {"-2147483648", INT32_MIN},
        {"-2147483649", 0},
        {"$7FFFFFFF", INT32_MAX},
        {"$80000000", 0},
        {"99999999999999999999", 0},
        {"007", 7},
        {"$G", 0},
    };
    // The quotes around the input make leading and trailing blanks visible in the failure message.
    for (const auto& c : cases) EXPECT_EQ(TextToInt(c.input), c.value) << "'" << c.input << "'";
}

TEST(TextTest, NumberFormatting) {
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(IntToText(-42), "-42");
    // The smallest value has no positive counterpart in 32 bits, so code that negates first and
    // then writes digits would overflow here.
    EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");

    struct Case {
        int32_t value;
        int width;
        std::string expected;
    };
    // The width is a minimum that includes the sign: -7 at width 3 is "-07", and 123 at width 2
    // keeps its three digits. Zero and negative widths add no padding. A large width is held at 20
    // characters, which is why 1 at width 40 gives 19 zeros and the digit.
    const std::vector<Case> padded = {
        {7, 2, "07"},
        {-7, 3, "-07"},
        {123, 2, "123"},
        {0, 2, "00"},
        {0, 0, "0"},
        {-7, 1, "-7"},
        {5, -3, "5"},
        {INT32_MIN, 2, "-2147483648"},
        {1, 40, std::string(19, '0') + "1"},
    };
    for (const auto& c : padded) {
        EXPECT_EQ(IntToTextPadded(c.value, c.width), c.expected) << c.value << " width " << c.width;
    }
}

TEST(TextTest, MinMaxAndClamp) {
    EXPECT_EQ(MinLong(3, -4), -4);
    EXPECT_EQ(MaxLong(3, -4), 3);
    EXPECT_EQ(ClampLong(5, 1, 3), 3);
    EXPECT_EQ(ClampLong(-5, 1, 3), 1);
    EXPECT_EQ(ClampLong(2, 1, 3), 2);
    // With low 5 and high 1 no value can satisfy both bounds. Neither is applied, so 9 comes back
    // as it was and not as 5 or 1.
    EXPECT_EQ(ClampLong(9, 5, 1), 9) << "low above high leaves the value";
}

TEST(TextTest, HexIsUpperCaseAndFullWidth) {
    // Leading zeros are kept, so the width depends on the function and not on the value: 2, 4 or 8
    // digits. Columns of such numbers line up.
    EXPECT_EQ(HexByte(0x0A), "0A");
    EXPECT_EQ(HexWord(0x00FF), "00FF");
    EXPECT_EQ(HexLong(0x0A00001B), "0A00001B");
    EXPECT_EQ(HexLong(0xFFFFFFFF), "FFFFFFFF");
    EXPECT_EQ(HexLong(0), "00000000");
}

TEST(TextTest, ExpandTabsStopsBeforeTheLastCharacter) {
    // A tab becomes spaces up to the next multiple of eight columns. In "a\tb" the 'a' takes one
    // column, seven spaces follow and 'b' lands in column 9. A tab that already stands on a stop
    // adds eight. The last character is copied without being looked at, so a tab there survives.
    const std::vector<TextCase> cases = {
        {"tab to column 9", "a\tb", "a       b"},
        {"tab at the start", "\tb", "        b"},
        {"tab at a stop still moves a full stop", "12345678\tx", "12345678        x"},
        {"trailing tab stays a tab", "ab\t", "ab\t"},
        {"lone tab stays a tab", "\t", "\t"},
        {"two tabs", "\t\tx", std::string(16, ' ') + "x"},
        {"no tabs", "plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandTabs(c.input), c.expected) << c.name;

    // Forty tabs would expand to 320 spaces. The 'x' at the end makes the last tab an inner
    // character, so it would be expanded like the others if the limit did not come first.
    std::string many(40, '\t');
    many += 'x';
    EXPECT_EQ(ExpandTabs(many).size(), 255u) << "a long result is cut at 255";
}

TEST(TextTest, TakeColumnsAndTakeWrapped) {
    struct Case {
        const char* name;
        // Both functions have the same shape: they return the piece for one row and leave the rest
        // in the argument. The pointer lets one table drive both.
        std::string (*take)(std::string&, int);
        std::string input;
        int width;
        std::string taken;
        std::string rest;
    };
    // The width counts columns after tab expansion: "a\tbc" fills 8 + 2 = 10. A tab wider than the
    // width is still taken, or a loop over the text would not advance. TakeWrapped goes back to a
    // blank and drops it: "hello world" at 8 fits "hello wo" and breaks after "hello". If that
    // blank is the first character, the piece is empty although the text got shorter, so an empty
    // piece is no end sign. Width 0 takes nothing, so loops need at least 1.
    const std::vector<Case> cases = {
        {"columns: trailing tab unexpanded", TakeColumns, "a\tb", 8, "a\t", "b"},
        {"columns: width 0 takes nothing", TakeColumns, "abc", 0, "", "abc"},
        {"columns: tab expanded inside", TakeColumns, "a\tbc", 10, "a       bc", ""},
        {"columns: cut at width", TakeColumns, "abcdef", 4, "abcd", "ef"},
        {"columns: whole text", TakeColumns, "ab", 4, "ab", ""},
        {"columns: wide tab still progresses", TakeColumns, "\tab", 4, "\t", "ab"},
        {"wrapped: blank right after the fit", TakeWrapped, "hello world", 5, "hello", "world"},
        {"wrapped: blank inside the fit", TakeWrapped, "hello world", 8, "hello", "world"},
        {"wrapped: all fits", TakeWrapped, "hello world", 20, "hello world", ""},
        {"wrapped: no blank cuts at width", TakeWrapped, "abcdefghij", 4, "abcd", "efghij"},
        {"wrapped: tab as the blank", TakeWrapped, "ab\tcdefghijk", 9, "ab", "cdefghijk"},
        {"wrapped: width 0 takes nothing", TakeWrapped, "abc", 0, "", "abc"},
        {"wrapped: leading blank is dropped", TakeWrapped, " abcdefgh", 4, "", "abcdefgh"},
        {"wrapped: wide tab still progresses", TakeWrapped, "\tabcdefghij", 4, "", "abcdefghij"},
        // Greek letters are two bytes each and one column each.
        {"columns: UTF-8 letters count one column", TakeColumns, "\xce\xb1\xce\xb2\xce\xb3", 2,
         "\xce\xb1\xce\xb2", "\xce\xb3"},
        {"wrapped: UTF-8 word cut between letters", TakeWrapped, "\xce\xb1\xce\xb2\xce\xb3", 1,
         "\xce\xb1", "\xce\xb2\xce\xb3"},
        {"wrapped: Windows-1252 bytes count one each", TakeWrapped, "\xe4\xf6\xfc", 2, "\xe4\xf6",
         "\xfc"},
    };
    for (const auto& c : cases) {
        // The argument is both input and output, so the copy serves for checking the rest as well
        // as the piece.
        std::string text = c.input;
        EXPECT_EQ(c.take(text, c.width), c.taken) << c.name;
        EXPECT_EQ(text, c.rest) << c.name;
    }
}

TEST(TextTest, CutsForTheScreenFallBetweenCharacters) {
    // These letters have two, three and four bytes, so between them they cover the multi-byte
    // lengths of UTF-8.
    const std::string alpha = "\xce\xb1";   // two bytes
    const std::string euro = "\xe2\x82\xac";  // three bytes
    const std::string g = "\xf0\x9d\x84\x9e";  // four bytes
    // The width here is in bytes, not columns, and each row is cut at 4. "a" with the four-byte
    // letter has five bytes, and four of them would keep three quarters of the letter, so it goes
    // entirely and "a" remains. Bytes that form no UTF-8 sequence are cut at the plain count.
    const std::vector<TextCase> cases = {
        {"short text stays whole", "abc", "abc"},
        {"ASCII is cut at the width", "abcdef", "abcd"},
        {"a two-byte letter across the cut goes", "abc" + alpha, "abc"},
        {"a two-byte letter that ends at the cut stays", "ab" + alpha + "x", "ab" + alpha},
        {"a three-byte letter across the cut goes", "ab" + euro, "ab"},
        {"a four-byte letter across the cut goes", "a" + g, "a"},
        {"Windows-1252 bytes are cut anywhere", "abc\xe4\xf6", "abc\xe4"},
        {"a stray continuation byte is a letter of its own", "abc\x82\x82", "abc\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(CutBetweenCharacters(c.input, 4), c.expected) << c.name;
    std::string greek;
    // The 200 letters make 400 bytes. A limit of 255 falls inside the 128th letter, so 127 letters
    // or 254 bytes remain.
    for (int i = 0; i < 200; ++i) greek += alpha;
    EXPECT_EQ(CutBetweenCharacters(greek), greek.substr(0, 254)) << "255 bytes of Greek";
    // The tab takes 8 of the 255 bytes and leaves 247. That is an odd number, so 123 two-byte
    // letters fit, which is 246 bytes.
    std::string tabs = "\t" + greek;
    EXPECT_EQ(ExpandTabs(tabs), "        " + greek.substr(0, 246)) << "expanded and cut";
    // The letter fills one column, so seven spaces reach the stop. Counting its two bytes would
    // give six and shift the text.
    EXPECT_EQ(ExpandTabs(alpha + "\tx"), alpha + "       x") << "a letter is one column";
}

TEST(TextTest, BytesToUtf8KeepsUtf8AndReadsTheRestAsWindows1252) {
    // Bytes that are valid UTF-8 pass through; the invalid rows are read byte by byte as
    // Windows-1252. The overlong form 0xC0 0xAF must not be taken for '/', so it becomes the two
    // characters U+00C0 and U+00AF. In the truncated row 0xE2 becomes U+00E2 and 0x82 becomes
    // U+201A, the low quotation mark.
    const std::vector<TextCase> cases = {
        {"ASCII", "plain", "plain"},
        {"UTF-8 stays", "J\xc3\xbcrgen", "J\xc3\xbcrgen"},
        {"Latin-1 umlaut", "J\xfcrgen", "J\xc3\xbcrgen"},
        {"Windows-1252 quotes and euro", "\x93hi\x94 \x80", "\xe2\x80\x9chi\xe2\x80\x9d \xe2\x82\xac"},
        {"undefined byte keeps its C1 code point", "\x81", "\xc2\x81"},
        {"overlong slash is not UTF-8", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
        {"truncated sequence at the end", "ab\xe2\x82", "ab\xc3\xa2\xe2\x80\x9a"},
    };
    for (const auto& c : cases) EXPECT_EQ(BytesToUtf8(c.input), c.expected) << c.name;
}

TEST(TextTest, WrappingLoopAlwaysEnds) {
    // Widths start at 1 because TakeWrapped takes nothing at width 0. Those below 8 are narrower
    // than a tab and are the ones most likely to stall.
    for (int width = 1; width <= 12; ++width) {
        std::string text = "\t\ta b\t\tccccccccccccccc \t d";
        int rounds = 0;
        // The limit turns a stall into a failed check instead of a hanging test. The text is far
        // shorter than 100 characters, so one character of progress per round is enough to pass.
        while (!text.empty() && rounds < 100) {
            TakeWrapped(text, width);
            ++rounds;
        }
        EXPECT_TRUE(text.empty()) << "width " << width;
    }
}

TEST(TextTest, SplitPathAndDirectoryOf) {
    struct Case {
        std::string path, directory, name, extension;
    };
    // The directory runs up to and including the last '/', and the extension starts at the last
    // '.' of the file name with the dot kept. Joining the three parts gives the path back. A dot
    // in a directory name, as in "/a.b/c", starts no extension, nor does one that opens the file
    // name, as in ".hidden".
    const std::vector<Case> cases = {
        {"/home/u/news/X.EXE", "/home/u/news/", "X", ".EXE"},
        {"NEWS.PRM", "", "NEWS", ".PRM"},
        {"/tmp/dir/", "/tmp/dir/", "", ""},
        {"/a.b/c", "/a.b/", "c", ""},
        {"/x/archive.tar.gz", "/x/", "archive.tar", ".gz"},
        {"/x/.hidden", "/x/", ".hidden", ""},
        {"/x/longfilename.text", "/x/", "longfilename", ".text"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        PathParts parts = SplitPath(c.path);
        EXPECT_EQ(parts.directory, c.directory) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
        EXPECT_EQ(parts.extension, c.extension) << c.path;
        // DirectoryOf has to agree with SplitPath on every row, so callers may use either.
        EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
    }
}

TEST(TextTest, FileExistsCountsDirectoriesAndDeleteFileRemoves) {
    // The process id in the name keeps test runs that happen at the same time out of each other's
    // directory.
    auto dir =
        std::filesystem::temp_directory_path() / ("norvane_text_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "NEWS.INI").string();
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the checks look at it.
    std::ofstream(file) << "x\r\n";

    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(dir.string())) << "a directory counts";
    EXPECT_FALSE(FileExists((dir / "missing").string()));
    EXPECT_FALSE(FileExists(""));
    EXPECT_TRUE(DeleteFile(file));
    EXPECT_FALSE(FileExists(file));
    EXPECT_FALSE(DeleteFile(file));
    // The directory is empty by now, so a plain remove() would succeed on it. The refusal has to
    // come from a check of the file type.
    EXPECT_FALSE(DeleteFile(dir.string())) << "a directory is not a file";
    // EXPECT checks do not leave the test when they fail, so this clean-up is reached even then.
    std::filesystem::remove_all(dir);
}

// The captured parameters and environment are shared by the whole process. Clearing them after a
// test keeps its values from being found by the next one.
class LookupTest : public ::testing::Test {
protected:
    void TearDown() override { SetProcessArguments({}, {}); }
};

TEST_F(LookupTest, EnvironmentStringsAndValues) {
    SetProcessArguments({}, {"PATH=/bin", "MailDir=/m", "EMPTY=", "NOEQUALS", "maildir=/second"});
    EXPECT_EQ(EnvironmentCount(), 5);
    // Positions count from 1, and 0 is treated like 1. A position past the end gives an empty
    // text.
    EXPECT_EQ(EnvironmentString(0), "PATH=/bin");
    EXPECT_EQ(EnvironmentString(1), "PATH=/bin");
    EXPECT_EQ(EnvironmentString(2), "MailDir=/m");
    EXPECT_EQ(EnvironmentString(6), "");
    EXPECT_EQ(EnvironmentValue("MailDir"), "/m");
    // The list holds both "MailDir" and "maildir". The fifth entry is found and not the second,
    // which a comparison without regard to case would have returned first.
    EXPECT_EQ(EnvironmentValue("maildir"), "/second") << "names are matched as written";
    EXPECT_EQ(EnvironmentValue("MAILDIR"), "");
    // An empty value, an entry without '=' and a missing name give the same empty result, so this
    // function cannot tell whether a variable exists.
    EXPECT_EQ(EnvironmentValue("EMPTY"), "");
    EXPECT_EQ(EnvironmentValue("NOEQUALS"), "");
    EXPECT_EQ(EnvironmentValue("MISSING"), "");

    SetProcessArguments({}, {"A=1", "B=2", "C=3"});
    // The list before this one had a fifth entry. The empty result shows that a new call replaces
    // the old list and does not add to it.
    EXPECT_EQ(EnvironmentString(5), "");
    // The entry has 5 + 300 = 305 characters and is cut to 255, the same limit as in ExpandTabs.
    SetProcessArguments({}, {"LONG=" + std::string(300, 'v')});
    EXPECT_EQ(EnvironmentString(1).size(), 255u);

    SetProcessArguments({}, {});
    EXPECT_EQ(EnvironmentCount(), 0);
    EXPECT_EQ(EnvironmentString(1), "");
}

TEST_F(LookupTest, CommandLineBeforeEnvironment) {
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        std::vector<std::string> environment;
        std::string key;
        std::string expected;
    };
    // Switch names match in either case, while environment names must match as written. The value
    // starts after the first '=', so "-signame=a=b" gives "a=b". Empty has two meanings:
    // "-maildir" counts as set and hides the environment, but "protect=" in the environment counts
    // as not set. Callers must therefore compare with kNotSet and not with an empty text.
    const std::vector<Case> cases = {
        {"lower-case switch", {"-maildir=/mail"}, {}, "MailDir", "/mail"},
        {"upper-case switch", {"-MAILDIR=/mail"}, {}, "MailDir", "/mail"},
        {"environment when no switch", {"news.example"}, {"maildir=/env"}, "maildir", "/env"},
        {"an upper-case variable is another program's", {}, {"MAILDIR=/env"}, "maildir", kNotSet},
        {"switch wins over environment", {"-maildir=/cmd"}, {"maildir=/env"}, "maildir", "/cmd"},
        {"switch without value is set and empty", {"-maildir"}, {"maildir=/env"}, "maildir", ""},
        {"empty environment value is not set", {}, {"protect="}, "protect", kNotSet},
        {"absent key", {"-other=1"}, {"OTHER=2"}, "protect", kNotSet},
        {"first match wins", {"-dns=1", "-dns=2"}, {}, "dns", "1"},
        {"value keeps later '='", {"-signame=a=b"}, {}, "signame", "a=b"},
        {"blank belongs to the name", {"-dns =1"}, {}, "dns", kNotSet},
        {"parameters without '-' are passed over", {"dns=1"}, {}, "dns", kNotSet},
        {"a lone '-' matches the empty key only", {"-"}, {}, "x", kNotSet},
    };
    for (const auto& c : cases) {
        SetProcessArguments(c.parameters, c.environment);
        EXPECT_EQ(LookupOption(c.key), c.expected) << c.name;
    }

    SetProcessArguments({"-protect"}, {"PROTECT=1"});
    // An empty result means that the switch was given without a value, which differs from the
    // not-set marker.
    EXPECT_EQ(LookupCommandLine("protect"), "");
    SetProcessArguments({}, {"PROTECT=1"});
    EXPECT_TRUE(IsNotSet(LookupCommandLine("protect")))
        << "the command line alone ignores the environment";
}

TEST_F(LookupTest, CaptureTakesParametersWithoutTheProgramPath) {
    // The arguments are writable arrays because main() receives char**, to which string literals
    // do not convert.
    char program[] = "/usr/bin/norvane";
    char host[] = "news.example.org";
    char option[] = "-user=ann";
    char* argv[] = {program, host, option, nullptr};
    char env1[] = "HOME=/home/ann";
    // No count comes with the environment, so the closing null pointer is what ends the list.
    char* envp[] = {env1, nullptr};
    // The count of 3 includes the program path, which is left out, so two parameters remain.
    CaptureProcessArguments(3, argv, envp);
    EXPECT_EQ(CommandLineParameters(), (std::vector<std::string>{"news.example.org", "-user=ann"}));
    EXPECT_EQ(EnvironmentCount(), 1);
    EXPECT_EQ(LookupOption("USER"), "ann");
    // A count of zero with null pointers is valid input and empties both lists captured before.
    CaptureProcessArguments(0, nullptr, nullptr);
    EXPECT_TRUE(CommandLineParameters().empty());
    EXPECT_EQ(EnvironmentCount(), 0);
}

// Typed text is UTF-8: a cut at a byte count never leaves half a character behind, which
// would turn the whole value into something no reader can decode.
TEST(TextTest, CutBetweenCharactersNeverSplitsAUtf8Sequence) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t width;
        std::string cut;
    };
    // Here the width varies, so the cut falls at different places inside a sequence: the euro sign
    // loses all its bytes whether one or two of them would fit. Stray continuation bytes have no
    // lead byte to belong to and are cut at the count. The literal before "b" is split because 'b'
    // is a hex digit and would otherwise become part of the escape.
    const std::vector<Case> cases = {
        {"short text stays", "abc", 5, "abc"},
        {"ASCII cuts at the width", "abcdef", 3, "abc"},
        {"a two-byte character cut in the middle goes", "a\xC3\xA9", 2, "a"},
        {"a whole two-byte character stays",
         "a\xC3\xA9"
         "b",
         3, "a\xC3\xA9"},
        {"three-byte character, one byte kept", "ab\xE2\x82\xAC", 3, "ab"},
        {"three-byte character, two bytes kept", "ab\xE2\x82\xAC", 4, "ab"},
        {"four-byte character, three bytes kept",
         "\xF0\x9F\x98\x80"
         "x",
         3, ""},
        {"stray continuation bytes are cut as bytes", "a\x80\x80\x80\x80\x80", 3, "a\x80\x80"},
        {"Latin-1 is cut as bytes", "caf\xE9s", 4, "caf\xE9"},
        {"255 bytes of two-byte characters keep 254",
         [] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
             return s;
         }(),
         255,
         [] {
             std::string s;
             // The limit of 255 is odd and the characters have two bytes, so 127 of them fit, or
             // 254 bytes.
             for (int i = 0; i < 127; ++i) s += "\xC3\xA9";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutBetweenCharacters(c.text, c.width), c.cut) << c.what;
    }
}

}  // namespace
}  // namespace norvane
