// Fetching an article against the scripted line server: header choice, body cutting,
// dot handling, rot 13, refusals, time-outs and the line limit.
#include <gtest/gtest.h>

#include "message/references.h"
#include "news/article_fetch.h"
#include "news/article_index.h"
#include "news/news_session.h"
#include "news_test_support.h"

namespace norvane {
namespace {

using fakes::Expect;
using fakes::ScriptedLineServer;
using fakes::Send;
using fakes::Step;
using testing::Greeting;

// The fields stand in the order FetchArticle() takes them, and the defaults are the plain fetch:
// no wrap, chosen headers, no rot 13, 80 columns.
struct Options {
    bool wordWrap = false;
    bool fullHeaders = false;
    bool rot13 = false;
    int width = 80;
};

class FetchFakeTest : public testing::NewsFixture {
protected:
    // Serves article 42 with these lines (headers, blank, body, no closing dot) and fetches it.
    std::vector<std::string> Fetch(const std::vector<std::string>& article, Options options = {},
                                   bool close = true) {
        // The lines go out exactly as given, so a test about dots has to stuff them itself. With
        // close false the script ends without the final dot, and the client is left waiting for
        // more text.
        std::vector<Step> script = {Greeting(), Expect("ARTICLE 42"),
                                    Send("220 42 <x@y> article retrieved")};
        for (const std::string& line : article) script.push_back(Send(line));
        if (close) script.push_back(Send("."));
        // The server is held by the fixture, so it outlives this call and the test can go on using
        // the connection. A second call replaces it, which the tests that loop over cases rely on.
        server = std::make_unique<ScriptedLineServer>(script);
        Connect(*server);
        CurrentGroup("g");
        auto entry = std::make_unique<ArticleInfo>();
        entry->number = 42;
        session->articles.Insert(std::move(entry));
        // Index 0 is article 42 only if the list was empty, so a test that calls Fetch() again
        // puts a new session in place first.
        SelectArticle(*session, 0);
        // The result is not checked here, because the time-out test also comes this way. What
        // tells the tests apart is the lines and the last status.
        FetchArticle(*session, options.wordWrap, options.fullHeaders, options.rot13, options.width);
        EXPECT_TRUE(server->Finished()) << server->Failure();
        return session->articleText.lines.Lines();
    }

    std::unique_ptr<ScriptedLineServer> server;
};

const std::vector<std::string> kSmall = {"From: A", "Subject: S", "Message-ID: <x>", "", "hello"};

// The Message-ID line is not among the lines shown, but its value is still kept in messageId. An
// empty last status means that the reading message has been taken away again.
TEST_F(FetchFakeTest, ChosenHeadersThenTheBody) {
    EXPECT_EQ(Fetch(kSmall), (std::vector<std::string>{"From: A", "Subject: S", "", "hello"}));
    EXPECT_EQ(session->articleText.messageId, "<x>");
    EXPECT_EQ(session->articleText.from, "A");
    EXPECT_EQ(status.back(), "");
}

// Five lines go in and six come out: the three headers, two blanks and the body line.
TEST_F(FetchFakeTest, FullHeadersShowEveryLineAndTheBlankTwice) {
    Options full;
    full.fullHeaders = true;
    EXPECT_EQ(Fetch(kSmall, full), (std::vector<std::string>{"From: A", "Subject: S",
                                                             "Message-ID: <x>", "", "", "hello"}));
}

// Names are matched at the start of the line and by case. "Date-Received: x" begins with Date and
// comes later than "Date: one", so date becomes "x"; "from: lower case" does not count, so from
// stays empty; and "Summary" inside a Subject value does not touch summary.
TEST_F(FetchFakeTest, HeaderFieldsTakeTheLastLineThatBeginsWithTheirName) {
    Fetch({"Newsgroups: a.b,c.d", "Date: one", "Subject: Summary of results", "Date-Received: x",
           "References: <r1> <r2>", "Distribution: world", "Reply-To: r@x", "Keywords:\tk1",
           "Summary: sum", "X-Other: o", "from: lower case", "Subject: folded", " continued", ""});
    const ArticleText& text = session->articleText;
    EXPECT_EQ(text.newsgroups, "a.b,c.d");
    EXPECT_EQ(text.date, "x");
    // A folded header is one header: its continuation belongs to the value (an encoded
    // subject is often split over two lines).
    EXPECT_EQ(text.subject, "folded continued");
    EXPECT_EQ(text.summary, "sum");
    EXPECT_EQ(text.references, "<r1> <r2>");
    EXPECT_EQ(text.distribution, "world");
    EXPECT_EQ(text.replyTo, "r@x");
    EXPECT_EQ(text.keywords, "k1");
    EXPECT_EQ(text.from, "");
    // Only From, Date, Subject, Keywords and Summary lines are shown, tabs expanded.
    EXPECT_EQ(
        text.lines.Lines(),
        (std::vector<std::string>{"Date: one", "Subject: Summary of results", "Date-Received: x",
                                  "Keywords:       k1", "Summary: sum", "Subject: folded continued", ""}));
}

// One dot is removed only where a line begins with two: ".." becomes "." and "..." becomes "..",
// while ". x" has a single dot and stays as it is. The line "after" shows that a stuffed dot did
// not end the article.
TEST_F(FetchFakeTest, DotsAreUnstuffedAndALoneDotEnds) {
    EXPECT_EQ(Fetch({"From: A", "", "..", "...", ". x", "..leading", "after"}),
              (std::vector<std::string>{"From: A", "", ".", "..", ". x", ".leading", "after"}));
}

// The closing dot comes while headers are still being read. No blank line is added to the text for
// the body that is missing.
TEST_F(FetchFakeTest, AnArticleWithoutBody) {
    EXPECT_EQ(Fetch({"From: A", "Subject: S"}),
              (std::vector<std::string>{"From: A", "Subject: S"}));
}

TEST_F(FetchFakeTest, LongBodyLinesAreCut) {
    const std::string noSpaces(300, 'x');
    std::string spaced = std::string(80, 'a') + " " + std::string(19, 'b');
    struct Case {
        const char* what;
        std::string line;
        bool wordWrap;
        std::vector<std::size_t> widths;
    };
    // With wrap at 80 the 300 bytes give three full lines of 240 bytes and a rest of 60. The
    // spaced line has 100 bytes, but only 80 and 19 are shown, because the blank at the break is
    // used up.
    const Case cases[] = {
        {"300 characters without spaces, wrapped at 80", noSpaces, true, {80, 80, 80, 60}},
        {"300 characters without wrap: the 255-column cut", noSpaces, false, {255, 45}},
        {"a space at position 81 is dropped", spaced, true, {80, 19}},
        {"a short line stays whole", "short words here", true, {16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options options;
        options.wordWrap = c.wordWrap;
        std::vector<std::string> lines = Fetch({"Subject: S", "", c.line}, options);
        // The two extra lines are the Subject and the blank line, so the pieces of the body line
        // start at index 2. This has to be an ASSERT, as the loop below indexes by the expected
        // count.
        ASSERT_EQ(lines.size(), c.widths.size() + 2);
        std::string joined;
        for (std::size_t i = 0; i < c.widths.size(); ++i) {
            EXPECT_EQ(lines[i + 2].size(), c.widths[i]);
            joined += lines[i + 2];
        }
        // Pieces put together again give the whole line except where a blank was dropped at the
        // break; there the first piece is checked by itself.
        if (c.line == spaced)
            EXPECT_EQ(lines[2], std::string(80, 'a'));
        else
            EXPECT_EQ(joined, c.line);
        session = std::make_unique<NewsSession>(&connection);
    }
}

// Display lines are cut from the line's first 255 bytes as they came, then from the next
// 255 of the rest: a break further on is never looked for.
TEST_F(FetchFakeTest, DisplayLinesAreCutFromTheFirst255BytesOfTheLine) {
    const std::string spacedLate = std::string(200, 'a') + " " + std::string(99, 'b');
    // The first 255 bytes as they came are two dots and 253 letters. With one dot removed that
    // shows 254 bytes, and the other 45 letters follow.
    const std::string stuffed = ".." + std::string(298, 's');
    struct Case {
        const char* what;
        std::string line;
        bool wordWrap;
        int width;
        std::vector<std::string> shown;
    };
    // At width 80 the first 255 bytes of the spaced line hold 200 a, the blank and 54 b. The a
    // part gives 80, 80 and 40, the blank is dropped, and the 54 b join the remaining 45 to give
    // 80 and 19. The line of 510 bytes checks that two exactly full pieces are not followed by an
    // empty one.
    const Case cases[] = {
        {"wrapped at 255: the first 255 bytes fit whole",
         spacedLate,
         true,
         255,
         {spacedLate.substr(0, 255), spacedLate.substr(255)}},
        {"wrapped at 80: the blank is found",
         spacedLate,
         true,
         80,
         {std::string(80, 'a'), std::string(80, 'a'), std::string(40, 'a'), std::string(80, 'b'),
          std::string(19, 'b')}},
        {"a stuffed dot leaves the first cut one byte short",
         stuffed,
         false,
         80,
         {"." + std::string(253, 's'), std::string(45, 's')}},
        {"a long line of exactly 510 bytes",
         std::string(510, 'e'),
         false,
         80,
         {std::string(255, 'e'), std::string(255, 'e')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options options;
        options.wordWrap = c.wordWrap;
        options.width = c.width;
        // The line "after" shows that cutting used up the whole long line and nothing of the next
        // one.
        std::vector<std::string> lines = Fetch({"Subject: S", "", c.line, "after"}, options);
        std::vector<std::string> expected = {"Subject: S", ""};
        expected.insert(expected.end(), c.shown.begin(), c.shown.end());
        expected.push_back("after");
        EXPECT_EQ(lines, expected);
        session = std::make_unique<NewsSession>(&connection);
    }
}

// One body line of 3 MB: what is shown of it stops at a megabyte (4112 display lines of
// 255 bytes and a last piece), the rest is read and dropped, and the next line still shows.
TEST_F(FetchFakeTest, ABodyLineWithoutEndIsHeldToAMegabyte) {
    const std::vector<std::string> lines =
        Fetch({"Subject: S", "", std::string(3 << 20, 'x'), "after"});
    // Without at least three lines the calls below would have no body to look at, and back() on an
    // empty list is not allowed.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "after");
    std::size_t shown = 0;
    // The sum leaves out the Subject, the blank line and the closing "after". 4112 lines of 255
    // bytes are 1048560, and a last piece of 16 makes the megabyte.
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) shown += lines[i].size();
    EXPECT_EQ(shown, std::size_t{1} << 20);
}

// "Subject: a subject" has 18 columns and " that" would make 23, past the width of 20, so the
// break falls at the blank before it. In the body the tab after "a" fills 7 blanks up to column 8.
TEST_F(FetchFakeTest, WrappedHeadersAndTabsInTheBody) {
    Options options;
    options.wordWrap = true;
    options.width = 20;
    EXPECT_EQ(Fetch({"Subject: a subject that is long", "", "a\tb"}, options),
              (std::vector<std::string>{"Subject: a subject", "that is long", "", "a       b"}));
}

TEST_F(FetchFakeTest, RotThirteenTurnsTheBodyOnly) {
    Options options;
    options.rot13 = true;
    EXPECT_EQ(Fetch({"Subject: Uryyb", "", "Uryyb, jbeyq!"}, options),
              (std::vector<std::string>{"Subject: Uryyb", "", "Hello, world!"}));
    // The letters turn within their own case, past Z back to A, and digits and blanks stay.
    EXPECT_EQ(Rot13("AZaz09 Nn"), "NMnm09 Aa");
}

// A 423 has no text and no closing dot after it. The script ends there, so a client that went on
// to read a body would wait for lines that do not come.
TEST_F(FetchFakeTest, ARefusedArticleIsShownAndNothingIsAwaited) {
    ScriptedLineServer refusing(
        {Greeting(), Expect("ARTICLE 42"), Send("423 No article with that number")});
    Connect(refusing);
    CurrentGroup("g");
    auto entry = std::make_unique<ArticleInfo>();
    entry->number = 42;
    session->articles.Insert(std::move(entry));
    SelectArticle(*session, 0);
    FetchArticle(*session, false, false, false, 80);
    EXPECT_TRUE(refusing.Finished()) << refusing.Failure();
    EXPECT_TRUE(session->articleText.lines.Empty());
    EXPECT_TRUE(Shown("423 No article with that number"));
    EXPECT_EQ(status.back(), "");
}

// The old text is cleared even though no command goes out, so an article shown before does not
// stay on as if it were the current one.
TEST_F(FetchFakeTest, NoCurrentArticleSendsNothing) {
    ScriptedLineServer quiet({Greeting()});
    Connect(quiet);
    session->articleText.AddTextLine("old");
    FetchArticle(*session, false, false, false, 80);
    EXPECT_TRUE(session->articleText.lines.Empty());
    EXPECT_EQ(quiet.Received(), "");
}

// The text ends without its dot. The lines that came are kept, and the last status is still the
// reading message instead of the empty one a finished fetch leaves.
TEST_F(FetchFakeTest, ATimeOutInTheBodyKeepsTheLinesSoFar) {
    EXPECT_EQ(Fetch({"From: A", "", "one", "two"}, {}, false),
              (std::vector<std::string>{"From: A", "", "one", "two"}));
    EXPECT_EQ(status.back(), kReadingStatus);
}

TEST_F(FetchFakeTest, AFullTextDropsTheRestAndStaysInStepWithTheServer) {
    std::vector<std::string> article = {"From: A", ""};
    for (int i = 0; i < 30; ++i) article.push_back("line " + std::to_string(i));
    session->limits.articleLines = 5;
    std::vector<Step> script = {Greeting(), Expect("ARTICLE 42"), Send("220 ok")};
    for (const std::string& line : article) script.push_back(Send(line));
    script.push_back(Send("."));
    // The second request is what proves the step with the server: 32 lines were sent, 5 kept, and
    // the other 27 and the dot must have been read away before the 423 can be taken as its reply.
    script.push_back(Expect("ARTICLE 42"));
    script.push_back(Send("423 gone"));
    ScriptedLineServer full(script);
    Connect(full);
    CurrentGroup("g");
    auto entry = std::make_unique<ArticleInfo>();
    entry->number = 42;
    session->articles.Insert(std::move(entry));
    session->limits.articleLines = 5;
    SelectArticle(*session, 0);
    FetchArticle(*session, false, false, false, 80);
    EXPECT_EQ(session->articleText.lines.Lines(),
              (std::vector<std::string>{"From: A", "", "line 0", "line 1", "line 2"}));
    EXPECT_TRUE(Shown(kArticleLowMemory));
    // The next command reads its own reply, not a leftover article line.
    FetchArticle(*session, false, false, false, 80);
    EXPECT_TRUE(full.Finished()) << full.Failure();
    EXPECT_TRUE(Shown("423 gone"));
}

// A deep thread's References, folded as servers send them, stay whole, so the follow-up
// keeps the thread's first ID and the parent's nearest ancestors.
TEST_F(FetchFakeTest, ReferencesOfADeepThreadStayWhole) {
    std::vector<std::string> ids;
    for (int i = 0; i < 30; ++i)
        ids.push_back("<thread." + std::to_string(100 + i) + ".part@news.example.org>");
    std::vector<std::string> article = {"From: A", "Message-ID: <parent@news.example.org>"};
    std::string joined;
    // The first ID follows the header name and each later one stands on a line of its own behind a
    // tab. The expected value has a single blank where each fold was: 30 IDs of 34 bytes and 29
    // blanks, 1049 bytes in all.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        article.push_back((i == 0 ? "References: " : "\t") + ids[i]);
        joined += (i == 0 ? "" : " ") + ids[i];
    }
    article.insert(article.end(), {"", "body"});
    Fetch(article);
    const ArticleText& text = session->articleText;
    EXPECT_EQ(text.references, joined);

    // The list for a follow-up has to keep within kReferencesLimit, so IDs may be left out, but
    // only from the middle: the first ID, the last three and the parent's own must be there.
    const std::string followUp = FollowUpReferenceList(text.references, text.messageId);
    EXPECT_LE(followUp.size(), kReferencesLimit);
    EXPECT_TRUE(followUp.starts_with(ids[0] + " ")) << followUp;
    EXPECT_TRUE(followUp.ends_with(" " + ids[27] + " " + ids[28] + " " + ids[29] +
                                   " <parent@news.example.org>"))
        << followUp;
}

}  // namespace
}  // namespace norvane
