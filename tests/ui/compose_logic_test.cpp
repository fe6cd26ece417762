// The reflow of the body editor, the quoting budget, the fill tables of the Mail and Post
// dialogs, the References rule and the cancel permission, over plain data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "message/article_text.h"
#include "ui/compose_fill.h"
#include "ui/reflow.h"

namespace norvane {
namespace {

// Checks the text rules behind composing mail and articles by feeding plain strings and structs to
// the functions and comparing whole results, so no window or server is needed. Repeat builds runs
// of one letter whose lengths put a line just below, at or just past a limit. The wrapping tests
// run WrapCurrentLine on a text and caret held in a TextWrapTarget, while CutLongLine takes one
// line and returns its pieces. The remaining tests share the ComposeFill fixture, which sets the
// user's address in the process-wide settings and fills one article before each test. The dialog
// tables take their expected bodies from QuoteBody, whose exact text is pinned in
// QuotingAndForwarding.
std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// One run of the wrapper: text and caret before, wrapped and caretAfter behind. A caret is an
// offset from the start of the whole text, not of its line, and a line break counts as two
// characters, so a caret behind one new break moves from 80 to 82.
struct WrapCase {
    const char* name;
    std::string text;
    int caret;
    std::string wrapped;
    int caretAfter;
};

TEST(WrapCurrentLine, BreaksAndReflowsAsTyped) {
    // The lengths sit around the limit of 79: a75 plus " bbb" is 79 characters and stays, a75 plus
    // " bbbbb" is 81 and breaks after the blank at index 75. The rest then starts at 76, which is
    // why a caret at 76 goes to 78 while one at 5 stays.
    const std::string a70 = Repeat('a', 70), a75 = Repeat('a', 75), a60 = Repeat('a', 60);
    const std::string b18 = Repeat('b', 18), b9 = Repeat('b', 9);
    // In the last case the 81 characters have blanks at 70 and 73. Breaking at 73 would start the
    // rest with ">cccccc", which would then count as a quoted line and drop out of later reflows,
    // so the break goes back to the blank at 70.
    const std::vector<WrapCase> cases = {
        {"a line shorter than 80 stays", a75 + " bbb", 79, a75 + " bbb", 79},
        {"80 characters without a blank break hard after 79", Repeat('a', 80), 80,
         Repeat('a', 79) + "\r\na", 82},
        {"the break falls after the last blank within 79", a75 + " bbbbb", 81, a75 + " \r\nbbbbb",
         83},
        {"a blank at index 0 does not count", " " + Repeat('a', 79), 80,
         " " + Repeat('a', 78) + "\r\na", 82},
        {"the overflow is pulled into the next line of the paragraph",
         a60 + " " + b18 + " \r\ncc dd", 30, a60 + " \r\n" + b18 + " cc dd", 30},
        {"an empty line ends the paragraph", a75 + " bbbbb\r\n\r\nnext", 10,
         a75 + " \r\nbbbbb\r\n\r\nnext", 10},
        {"the last line ends the reflow", "first\r\n" + a75 + " bbbbb", 7 + 81,
         "first\r\n" + a75 + " \r\nbbbbb", 7 + 83},
        {"a caret right at the break point moves with the remainder", a75 + " bbbbb", 76,
         a75 + " \r\nbbbbb", 78},
        {"a caret before the break point stays", a75 + " bbbbb", 5, a75 + " \r\nbbbbb", 5},
        {"a line ended by the user is joined with a blank between the words",
         a70 + " " + b9 + "\r\nc", 80, a70 + " \r\n" + b9 + " c", 82},
        {"a next line starting with a blank is joined as it is", a70 + " " + b9 + "\r\n c", 80,
         a70 + " \r\n" + b9 + " c", 82},
        // Quoted lines are the other writer's: never joined, broken or pulled into.
        {"a quoted line below ends the paragraph", a75 + " bbbbb\r\n>quoted\r\n>more", 81,
         a75 + " \r\nbbbbb\r\n>quoted\r\n>more", 83},
        {"a quoted line with a blank after the mark ends it too", a70 + " " + b9 + "\r\n> c", 80,
         a70 + " \r\n" + b9 + "\r\n> c", 82},
        {"a long quoted line typed into stays as it is", "> " + a75 + " bbbbb\r\n> next quote", 10,
         "> " + a75 + " bbbbb\r\n> next quote", 10},
        {"a quoted line of two marks stays as well", ">> " + Repeat('q', 90), 93,
         ">> " + Repeat('q', 90), 93},
        {"the rest of a break never starts with a quote mark", a70 + " bb >cccccc", 81,
         a70 + " \r\nbb >cccccc", 83},
    };
    for (const WrapCase& c : cases) {
        TextWrapTarget target(c.text, c.caret);
        WrapCurrentLine(target);
        EXPECT_EQ(target.Text(), c.wrapped) << c.name;
        EXPECT_EQ(target.Caret(), c.caretAfter) << c.name;
        // Must hold for the cases that change nothing as well: no way out of WrapCurrentLine may
        // leave redrawing switched off.
        EXPECT_FALSE(target.RedrawOff()) << c.name;
    }
}

TEST(WrapCurrentLine, ReflowCascadesThroughAFullParagraph) {
    // Three lines of 79 characters, each ended by a blank: one more word at the start of
    // the first pushes a word down through every line.
    std::string line = Repeat('w', 38) + " " + Repeat('v', 39) + " ";  // 79
    // The first line is now 82 characters and its last blank within 79 is at index 41, so "v39 "
    // moves down. Joined to the next line it gives 119 characters, which break after 79 and push
    // another "v39 " on. The empty line stops the chain, so the last rest gets a line of its own.
    std::string text = "xx " + line + "\r\n" + line + "\r\n" + line + "\r\n\r\nafter";
    TextWrapTarget target(text, 2);
    WrapCurrentLine(target);
    const std::string w38 = Repeat('w', 38), v39 = Repeat('v', 39);
    EXPECT_EQ(target.Text(), "xx " + w38 + " \r\n" + v39 + " " + w38 + " \r\n" + v39 + " " + w38 +
                                 " \r\n" + v39 + " \r\n\r\nafter");
    // The caret lies before the first break, so none of the later joins and breaks may move it.
    EXPECT_EQ(target.Caret(), 2);
}

TEST(WrapCurrentLine, AVeryLongPastedLineIsCutIntoPieces) {
    // One call has to go on until the rest is short enough: 79 + 79 + 42 makes 200. The caret at
    // the end passes two breaks of two characters each, hence 204.
    TextWrapTarget target(Repeat('z', 200), 200);
    WrapCurrentLine(target);
    EXPECT_EQ(target.Text(), Repeat('z', 79) + "\r\n" + Repeat('z', 79) + "\r\n" + Repeat('z', 42));
    EXPECT_EQ(target.Caret(), 204);
}

// The limit counts bytes and includes the repeated quote prefix. Pieces come back without line
// breaks, and the blank at a cut stays at the end of the earlier piece.
TEST(CutLongLine, PiecesFitAndAQuoteStaysAQuote) {
    const std::string w250 = Repeat('w', 250), u200 = Repeat('u', 200), u50 = Repeat('u', 50);
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::string> pieces;
    };
    // With u200 and u50 the line is 257 bytes and its last blank in reach, at 251, stands before
    // ">". A cut there would turn the user's own words into a quote, so the blank at 200 is taken.
    // In the UTF-8 case a cut at 255 would part the two bytes of one character, so the piece ends
    // at 254.
    const std::vector<Case> cases = {
        {"a line of 255 bytes is one line", Repeat('x', 255), {Repeat('x', 255)}},
        {"an empty line stays", "", {""}},
        {"a 256-byte quote leaves no one-letter scrap",
         ">" + w250 + " tail",
         {">" + w250 + " ", ">tail"}},
        {"marks and blanks are carried on",
         ">> > " + Repeat('w', 249) + " tail",
         {">> > " + Repeat('w', 249) + " ", ">> > tail"}},
        {"a quote without blanks is cut hard and stays quoted",
         ">" + Repeat('q', 300),
         {">" + Repeat('q', 254), ">" + Repeat('q', 46)}},
        {"the user's own line is cut after its last blank", w250 + " tails", {w250 + " ", "tails"}},
        {"a blank before a quote mark is passed over",
         u200 + " " + u50 + " >yyyy",
         {u200 + " ", u50 + " >yyyy"}},
        {"marks that would fill half a line are not repeated",
         Repeat('>', 200) + Repeat('x', 100),
         {Repeat('>', 200) + Repeat('x', 55), Repeat('x', 45)}},
        {"a UTF-8 sequence is not split",
         Repeat('x', 254) + "\xc3\xa9" + "y",
         {Repeat('x', 254), "\xc3\xa9y"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutLongLine(c.line, 255), c.pieces) << c.name;
    }

    // A long quoted paragraph: every piece fits, is quoted, and nothing is lost.
    std::string quote = ">";
    // Gives 851 bytes, so at least four pieces. The words begin right after "> ", which makes the
    // prefix to be repeated two bytes long.
    for (int i = 0; i < 120; ++i) quote += " word" + std::to_string(i);
    std::string rejoined;
    for (const std::string& piece : CutLongLine(quote, 255)) {
        EXPECT_LE(piece.size(), 255u);
        // Ends the test at the first unquoted piece, since the rejoining below relies on the
        // prefix being there.
        ASSERT_EQ(piece.rfind(">", 0), 0u) << piece;
        // The first piece keeps its prefix because the original has it too; later ones lose the
        // two bytes that were added. Nothing has to be put between them, as the blanks at the cuts
        // are still in the pieces.
        rejoined += rejoined.empty() ? piece : piece.substr(2);
    }
    EXPECT_EQ(rejoined, quote);
}

class ComposeFill : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings outlive a test, so they are reset here and again in TearDown; otherwise the
        // address of joe would leak into tests that run later.
        ResetSettings();
        GetSettings().user = "joe";
        GetSettings().site = "example.test";
        article.from = "Ann Other <ann@elsewhere.test>";
        article.subject = "Hello";
        article.messageId = "<1@elsewhere.test>";
        article.newsgroups = "demo.test,demo.misc";
        article.keywords = "k";
        article.summary = "s";
        article.distribution = "world";
        // The header lines are part of the article's text too, apart from the fields set above.
        // That is why a quoted body shows ">From:" and ">Subject:" before the first line of the
        // message.
        for (const char* l : {"From: Ann Other <ann@elsewhere.test>", "Subject: Hello", "",
                              "first line", "", "last line"}) {
            article.AddTextLine(l);
        }
    }
    void TearDown() override { ResetSettings(); }
    ArticleText article;
};

// The mark goes directly before the text with no blank, and empty lines get none. Forwarding
// copies the lines unmarked. An article without ID and author still gets its attribution, with
// only the three separating blanks left in it.
TEST_F(ComposeFill, QuotingAndForwarding) {
    EXPECT_EQ(QuoteBody(QuoteStyle::kQuote, article),
              "In article <1@elsewhere.test> Ann Other <ann@elsewhere.test> writes:\r\n"
              ">From: Ann Other <ann@elsewhere.test>\r\n>Subject: Hello\r\n\r\n"
              ">first line\r\n\r\n>last line\r\n");
    EXPECT_EQ(QuoteBody(QuoteStyle::kForward, article),
              "--- Forwarded message follows ---\r\n"
              "From: Ann Other <ann@elsewhere.test>\r\nSubject: Hello\r\n\r\n"
              "first line\r\n\r\nlast line\r\n");
    ArticleText empty;
    EXPECT_EQ(QuoteBody(QuoteStyle::kQuote, empty), "In article   writes:\r\n");
}

TEST_F(ComposeFill, AttributionIsCutTo255Characters) {
    article.from = Repeat('f', 300);
    const std::string body = QuoteBody(QuoteStyle::kQuote, article);
    // Uncut, the line would be 11 + 18 + 1 + 300 + 8 = 338 characters. The first break at 255
    // shows that the cut applies to the finished line, so the closing " writes:" is lost as well.
    EXPECT_EQ(body.find("\r\n"), 255u);
}

TEST_F(ComposeFill, QuoteBudgetDropsLinesThatDoNotFitButKeepsTheirBreaks) {
    const std::string head = "--- Forwarded message follows ---\r\n";
    const std::string attribution = "In article   writes:\r\n";
    // used + length + 2 below the budget fits a quoted line; one byte more does not.
    const std::size_t quoteRoom = kQuoteBudget - 3 - attribution.size();
    struct Case {
        const char* name;
        QuoteStyle style;
        std::size_t length;
        bool fits;
    };
    // The two styles count differently. A quoted line fits while used + length + 2 is below the
    // budget, a forwarded one while used + length is, so their longest fitting lines are worked
    // out separately.
    const std::vector<Case> cases = {
        {"a quoted line that just fits", QuoteStyle::kQuote, quoteRoom, true},
        {"a quoted line one byte too long", QuoteStyle::kQuote, quoteRoom + 1, false},
        {"a forwarded line that just fits", QuoteStyle::kForward, kQuoteBudget - 1 - head.size(),
         true},
        {"a forwarded line one byte too long", QuoteStyle::kForward, kQuoteBudget - head.size(),
         false},
    };
    for (const Case& c : cases) {
        ArticleText one;
        // The letter q occurs in neither opening line nor in "after", so finding one in the body
        // proves that this line went in.
        one.lines.Add(std::string(c.length, 'q'));
        one.lines.Add("");
        one.lines.Add("after");
        const std::string body = QuoteBody(c.style, one);
        // A forwarded line that just fits brings the body to kQuoteBudget - 1, so not even its own
        // break may follow it.
        EXPECT_LT(body.size(), kQuoteBudget) << c.name;
        EXPECT_EQ(body.find('q') != std::string::npos, c.fits) << c.name;
        if (!c.fits) {
            // The dropped line leaves its break; the short lines after it still go in.
            const std::string first = c.style == QuoteStyle::kQuote ? attribution : head;
            const std::string after = c.style == QuoteStyle::kQuote ? ">after" : "after";
            // Of the two breaks in the middle, one is left by the dropped line and the other
            // belongs to the empty line.
            EXPECT_EQ(body, first + "\r\n\r\n" + after + "\r\n") << c.name;
        }
    }

    // A long article: the body stays below the budget and holds only whole lines.
    ArticleText big;
    for (int i = 0; i < 1000; ++i) big.lines.Add(std::string(100, 'x'));
    for (QuoteStyle style : {QuoteStyle::kQuote, QuoteStyle::kForward}) {
        const std::string body = QuoteBody(style, big);
        EXPECT_LT(body.size(), kQuoteBudget);
        // Skips the attribution or forwarding line, which is not one of the article's lines.
        std::size_t start = body.find("\r\n") + 2, wholeLines = 0;
        bool gap = false;
        while (start < body.size()) {
            const std::size_t end = body.find("\r\n", start);
            // Has to stop the test: with npos the step end + 2 would wrap round to 1 and the loop
            // would start over without end.
            ASSERT_NE(end, std::string::npos);
            const std::string line = body.substr(start, end - start);
            if (line.empty()) {
                // The article has no empty lines, so an empty one here is the break of a dropped
                // line. As its lines are equally long, none can fit after the first that did not.
                gap = true;
            } else {
                EXPECT_FALSE(gap) << "a line after a dropped one";
                EXPECT_EQ(line, (style == QuoteStyle::kQuote ? ">" : "") + std::string(100, 'x'));
                ++wholeLines;
            }
            start = end + 2;
        }
        // The lower bound shows that a large part was quoted, the upper one that the budget really
        // cut the article short.
        EXPECT_GT(wholeLines, 600u);
        EXPECT_LT(wholeLines, 1000u);
    }
}

// Mail and reply go to the author with a copy to the user and differ only in the quoted body.
// Forward turns this round: it is addressed to the user, has no copy and keeps the subject without
// "Re: ".
TEST_F(ComposeFill, MailDialogFillTable) {
    const MailFields mail = FillMailFields(MailMode::kMail, article);
    EXPECT_EQ(mail.to, "Ann Other <ann@elsewhere.test>");
    EXPECT_EQ(mail.subject, "Re: Hello");
    EXPECT_EQ(mail.cc, "joe@example.test");
    EXPECT_EQ(mail.body, "");

    const MailFields reply = FillMailFields(MailMode::kReply, article);
    EXPECT_EQ(reply.to, mail.to);
    EXPECT_EQ(reply.subject, "Re: Hello");
    EXPECT_EQ(reply.cc, "joe@example.test");
    EXPECT_EQ(reply.body, QuoteBody(QuoteStyle::kQuote, article));

    const MailFields forward = FillMailFields(MailMode::kForward, article);
    EXPECT_EQ(forward.to, "joe@example.test");
    EXPECT_EQ(forward.subject, "Hello");
    EXPECT_EQ(forward.cc, "");
    EXPECT_EQ(forward.body, QuoteBody(QuoteStyle::kForward, article));

    // Reply before any article was fetched.
    const MailFields none = FillMailFields(MailMode::kReply, ArticleText());
    EXPECT_EQ(none.to, "");
    EXPECT_EQ(none.subject, "Re: ");
    EXPECT_EQ(none.cc, "joe@example.test");
}

// Only "Re:" in exactly this case counts as a reply mark, with or without a blank after it. The
// result is held to 255 characters, so of 255 letters 251 remain behind the added four.
TEST_F(ComposeFill, ReplySubjects) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Hello", "Re: Hello"},
        {"Re: Hello", "Re: Hello"},
        {"Re:Hello", "Re:Hello"},
        {"RE: Hello", "Re: RE: Hello"},
        {"re: Hello", "Re: re: Hello"},
        {"", "Re: "},
        {Repeat('s', 255), "Re: " + Repeat('s', 251)},
    };
    for (const auto& [subject, reply] : cases) EXPECT_EQ(ReplySubject(subject), reply) << subject;
}

TEST_F(ComposeFill, PostDialogFillTable) {
    const PostFields fresh = FillPostFields(PostMode::kNewArticle, article, "demo.test");
    EXPECT_EQ(fresh.newsgroups, "demo.test");
    // Joined, the five fields are empty only if each one is.
    EXPECT_EQ(fresh.subject + fresh.keywords + fresh.summary + fresh.distribution + fresh.body, "");
    EXPECT_EQ(FillPostFields(PostMode::kNewArticle, article, "").newsgroups, "");

    // The group passed in is ignored here: a follow-up goes to the groups of the article it
    // answers.
    const PostFields follow = FillPostFields(PostMode::kFollowUp, article, "other.group");
    EXPECT_EQ(follow.newsgroups, "demo.test,demo.misc");
    EXPECT_EQ(follow.subject, "Re: Hello");
    EXPECT_EQ(follow.keywords, "k");
    EXPECT_EQ(follow.summary, "s");
    EXPECT_EQ(follow.distribution, "world");
    EXPECT_EQ(follow.body, QuoteBody(QuoteStyle::kQuote, article));
}

TEST_F(ComposeFill, ReferencesOfAFollowUp) {
    struct Case {
        const char* name;
        std::string references, messageId, expected;
    };
    const std::string id = "<1@x>";
    // Past 255 characters the parent's ID used to be dropped, and the follow-up lost its
    // place in the thread.
    const std::string longer = Repeat('r', 255 - 5);
    // The last case comes to 250 + 1 + 5 = 256 characters, one past 255, and is expected uncut.
    const std::vector<Case> cases = {
        {"no references: the message-ID alone", "", id, "<1@x>"},
        {"references and the message-ID", "<0@x>", id, "<0@x> <1@x>"},
        {"past 255 characters the message-ID stays", longer, id, longer + " " + id},
    };
    for (const Case& c : cases) {
        ArticleText a;
        a.references = c.references;
        a.messageId = c.messageId;
        EXPECT_EQ(FollowUpReferences(a), c.expected) << c.name;
    }
}

TEST_F(ComposeFill, CancelPermission) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"joe@example.test", true},
        {"Joe Bloggs <JOE@EXAMPLE.TEST>", true},
        {"JOE@Example.Test (Joe Bloggs)", true},
        {"  joe@example.test  ", true},
        {"Ann Other <ann@elsewhere.test>", false},
        {"joe@example.test.evil", false},
        {"Joe Bloggs <joe@elsewhere.test>", false},
        {"", false},
    };
    for (const auto& [from, allowed] : cases) {
        ArticleText a;
        a.from = from;
        EXPECT_EQ(MayCancelArticle(a), allowed) << from;
    }
}

}  // namespace
}  // namespace norvane
