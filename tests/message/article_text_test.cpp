// ArticleText lines, clearing, saving and appending; message IDs from NEWS.ID.
#include "message/article_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "message/message_id.h"
#include "message/message_test_support.h"

namespace norvane {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

// Fills ArticleText objects line by line, checks what they store, find, clear and save, and checks
// the message IDs built from a counter file. Each test gets a fresh temporary directory from the
// fixture, as user fred at example.test, so NEWS.ID is missing at the start and no count carries
// over between tests. The ID tests then put a number, junk or a directory at that path before
// calling NewMessageId. A time of 0 stands for no time server and asks for the longer form that
// IsClockAndRandomId recognizes.
class ArticleTextTest : public testing::MessageFixture {};

// Only the lines that list the attachments, in their place at the end, lead to one: not a
// body line that reads the same, nor a list that was cut short or a full headers view.
TEST_F(ArticleTextTest, AttachmentLinesAreFoundByTheirPlaceAndText) {
    // The 300-byte name makes the second attachment's line longer than the 255 bytes AddTextLine
    // keeps, so the lookup has to match the cut form as well.
    const std::vector<Attachment> attachments = {{"a.pdf", "application/pdf", 10, 2},
                                                 {std::string(300, 'n'), "text/plain", 5, 3}};
    const std::string first = AttachmentLine(attachments[0]);
    const std::string second = AttachmentLine(attachments[1]);
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<int> found;  // for each line
    };
    // Two attachments mean the list can only be the last two lines. With five lines it starts at
    // index 3, so the same text at index 1 gives -1. With three lines it would start at index 1,
    // where the blank line stands, and nothing is found.
    const Case cases[] = {
        {"the listed attachments", {"body", first, "", first, second}, {-1, -1, -1, 0, 1}},
        {"cut short by the line limit", {"body", "", first}, {-1, -1, -1}},
        {"a full headers view", {"Content-Type: multipart/mixed", "--b", "body"}, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArticleText text;
        text.attachments = attachments;
        for (const std::string& line : c.lines) text.AddTextLine(line);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(AttachmentAtLine(text, i), c.found[i]) << i;
        EXPECT_EQ(AttachmentAtLine(text, c.lines.size()), -1);
    }
    ArticleText none;
    none.AddTextLine(first);
    EXPECT_EQ(AttachmentAtLine(none, 0), -1);
}

TEST_F(ArticleTextTest, LinesKeepTheWidestAndClearEmptiesEverything) {
    ArticleText text;
    text.AddTextLine("short");
    text.AddTextLine("");
    text.AddTextLine("a longer line");
    text.AddTextLine(std::string(300, 'x'));
    ASSERT_EQ(text.lines.Count(), 4u);
    EXPECT_EQ(text.lines.At(1), "");
    EXPECT_EQ(text.lines.At(3).size(), 255u);
    EXPECT_EQ(text.maxWidth, 255);

    text.from = "a";
    text.subject = "s";
    text.messageId = "<m>";
    text.replyTo = "r";
    text.date = "d";
    text.ClearText();
    EXPECT_TRUE(text.lines.Empty());
    EXPECT_EQ(text.maxWidth, 0);
    for (const std::string* field :
         {&text.newsgroups, &text.from, &text.subject, &text.messageId, &text.keywords,
          &text.summary, &text.references, &text.distribution, &text.replyTo, &text.date})
        EXPECT_TRUE(field->empty());
}

TEST_F(ArticleTextTest, SaveWritesCrLfLinesAndAppendAddsToAnExistingFile) {
    ArticleText text;
    text.AddTextLine("From: A");
    text.AddTextLine("");
    text.AddTextLine("hello");
    const std::string file = Path("saved.txt");
    ASSERT_TRUE(text.SaveArticleText(file, false));
    EXPECT_EQ(ReadWholeFile(file), "From: A\r\n\r\nhello\r\n");
    ASSERT_TRUE(text.SaveArticleText(file, true));
    EXPECT_EQ(ReadWholeFile(file), "From: A\r\n\r\nhello\r\nFrom: A\r\n\r\nhello\r\n");
    ASSERT_TRUE(text.SaveArticleText(file, false));  // replaces
    EXPECT_EQ(ReadWholeFile(file), "From: A\r\n\r\nhello\r\n");
}

TEST_F(ArticleTextTest, SaveFailuresAreReported) {
    ArticleText text;
    text.AddTextLine("x");
    // Appending needs an existing file: it fails and must not leave a new one behind.
    EXPECT_FALSE(text.SaveArticleText(Path("missing.txt"), true));
    EXPECT_FALSE(std::filesystem::exists(Path("missing.txt")));
    EXPECT_FALSE(text.SaveArticleText(Path("no/such/dir.txt"), false));
    if (std::filesystem::exists("/dev/full")) {
        ArticleText big;
        // Opening /dev/full works but writing to it fails. These 20000 lines of 82 bytes with CR
        // LF come to 1,640,000 bytes, far more than a usual stream buffer holds.
        for (int i = 0; i < 20000; ++i) big.AddTextLine(std::string(80, 'b'));
        EXPECT_FALSE(big.SaveArticleText("/dev/full", false));
    }
}

// "<fred.1.CLOCK.RANDOM@example.test>": the form without a time server.
bool IsClockAndRandomId(const std::string& id) {
    const std::string front = "<fred.1.", back = "@example.test>";
    // The length check comes first: it keeps front and back from overlapping and the subtraction
    // for the second compare from wrapping below zero.
    if (id.size() < front.size() + back.size() || id.compare(0, front.size(), front) != 0 ||
        id.compare(id.size() - back.size(), back.size(), back) != 0) {
        return false;
    }
    const std::string middle = id.substr(front.size(), id.size() - front.size() - back.size());
    const std::size_t dot = middle.find('.');
    // In "1700000000.0A1B2C3D" the dot is at 10 and 19 - 10 - 1 leaves 8. The npos test is needed
    // because the subtraction wraps: eight digits without a dot would otherwise pass.
    if (dot == 0 || dot == std::string::npos || middle.size() - dot - 1 != 8) return false;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        const auto c = static_cast<unsigned char>(middle[i]);
        if (i < dot && !std::isdigit(c)) return false;
        // Only upper-case hex digits pass, which also rules out a second dot.
        if (i > dot && !std::isdigit(c) && (c < 'A' || c > 'F')) return false;
    }
    return true;
}

TEST_F(ArticleTextTest, MessageIdsCountUpInNewsId) {
    const std::string counter = Path("NEWS.ID");
    EXPECT_TRUE(IsClockAndRandomId(NewMessageId(0)));
    EXPECT_EQ(ReadWholeFile(counter), "1\r\n");
    // A given time goes into the ID unchanged and no random part follows.
    EXPECT_EQ(NewMessageId(1700000000), "<fred.2.1700000000@example.test>");
    EXPECT_EQ(ReadWholeFile(counter), "2\r\n");

    WriteWholeFile(counter, "41\n");  // edited with a Linux tool
    EXPECT_EQ(NewMessageId(7), "<fred.42.7@example.test>");
    // Text that is no number counts as 0, so the next ID gets 1.
    WriteWholeFile(counter, "junk\r\n");
    EXPECT_EQ(NewMessageId(7), "<fred.1.7@example.test>");
}

TEST_F(ArticleTextTest, AnUnwritableCounterStillGivesAnId) {
    std::filesystem::create_directory(Path("NEWS.ID"));  // cannot be opened as a file
    EXPECT_EQ(NewMessageId(5), "<fred.1.5@example.test>");
    // The count cannot be stored, so it is 1 again, and the same time gives the same ID.
    EXPECT_EQ(NewMessageId(5), "<fred.1.5@example.test>");
}

// Without a time server the counter is all that told IDs apart; a counter that cannot be
// kept, or two programs reading it at once, gave the same ID twice in one second.
TEST_F(ArticleTextTest, WithoutATimeServerIdsDifferEvenWhenTheCounterRepeats) {
    std::filesystem::create_directory(Path("NEWS.ID"));
    std::set<std::string> ids;
    // The counter stays at 1 here, and calls this quick mostly share a clock second, so the random
    // part has to keep the 20 IDs apart.
    for (int i = 0; i < 20; ++i) ids.insert(NewMessageId(0));
    EXPECT_EQ(ids.size(), 20u);
    for (const std::string& id : ids) {
        EXPECT_TRUE(IsClockAndRandomId(id)) << id;
    }
}

}  // namespace
}  // namespace norvane
