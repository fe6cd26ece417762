// The kept-header table that news and mail fill ArticleText with, line-break blanking and
// the sender line.
#include "message/header_lines.h"

#include <gtest/gtest.h>

#include "message/article_text.h"

namespace norvane {
namespace {

struct KeptCase {
    const char* line;
    std::size_t place;
    std::string ArticleText::*field;  // nullptr: nothing kept
    const char* value;
};

TEST(HeaderLinesTest, KeptHeadersFillTheirFieldAndTellTheirPlace) {
    const KeptCase cases[] = {
        {"From: Fred <f@x.org>", 0, &ArticleText::from, "Fred <f@x.org>"},
        {"Date: Mon, 1 Jan 1996", 1, &ArticleText::date, "Mon, 1 Jan 1996"},
        {"Subject: Gears", 2, &ArticleText::subject, "Gears"},
        {"Keywords: k", 3, &ArticleText::keywords, "k"},
        {"Summary: s", 4, &ArticleText::summary, "s"},
        // The one more header the mail viewer shows.
        {"Reply-To: r@x.org", 5, &ArticleText::replyTo, "r@x.org"},
        {"Newsgroups: a.b,c.d", 6, &ArticleText::newsgroups, "a.b,c.d"},
        {"References: <a@b>", 7, &ArticleText::references, "<a@b>"},
        {"Distribution: world", 8, &ArticleText::distribution, "world"},
        {"Message-ID: <m@x>", 9, &ArticleText::messageId, "<m@x>"},
        // Matched by the start of the line, case as written.
        {"From:no-blank", 0, &ArticleText::from, ""},
        {"from: lower@x.org", kNotKeptHeader, nullptr, ""},
        {"X-From: other", kNotKeptHeader, nullptr, ""},
        {"Organization: o", kNotKeptHeader, nullptr, ""},
        {"", kNotKeptHeader, nullptr, ""},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.line);
        ArticleText text;
        EXPECT_EQ(TakeKeptHeader(c.line, text), c.place);
        for (std::string ArticleText::*field :
             {&ArticleText::from, &ArticleText::date, &ArticleText::subject, &ArticleText::keywords,
              &ArticleText::summary, &ArticleText::replyTo, &ArticleText::newsgroups,
              &ArticleText::references, &ArticleText::distribution, &ArticleText::messageId})
            EXPECT_EQ(text.*field, field == c.field ? c.value : "");
    }
    EXPECT_EQ(kNewsShownHeaders, 5u);
    EXPECT_EQ(kMailShownHeaders, 6u);
}

// References stay whole far past the 255 bytes of the other values, so a follow-up can keep
// the thread's first and last IDs; a value past the cap is cut only after a whole ID.
TEST(HeaderLinesTest, ReferencesAreKeptWholeUpToTheirCap) {
    std::string deep;
    for (int i = 0; i < 30; ++i) deep += "<thread." + std::to_string(100 + i) + "@example.org> ";
    deep.pop_back();
    std::string many;
    while (many.size() < kReferencesKeptLimit) many += "<ancestor@news.example.org> ";
    const std::string subject = "Subject: " + std::string(300, 's');
    struct Case {
        const char* what;
        std::string line;
        std::string ArticleText::*field;
        std::string value;
    };
    const Case cases[] = {
        {"30 IDs, past 255 bytes", "References: " + deep, &ArticleText::references, deep},
        {"past the cap: cut after the last whole ID", "References: " + many + "<last@x>",
         &ArticleText::references, many.substr(0, many.rfind(' ', kReferencesKeptLimit))},
        {"one endless ID: nothing of it",
         "References: " + std::string(kReferencesKeptLimit + 5, 'x'), &ArticleText::references, ""},
        {"other values keep their 255 bytes", subject, &ArticleText::subject,
         subject.substr(9, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArticleText text;
        TakeDecodedHeaders({c.line}, text, 0, [](const std::string&) {});
        EXPECT_EQ(text.*c.field, c.value);
    }
}

TEST(HeaderLinesTest, LineBreaksInValuesBecomeBlanks) {
    EXPECT_EQ(BlankLineBreaks("one\r\nQUIT\rtwo\nthree"), "one  QUIT two three");
    EXPECT_EQ(BlankLineBreaks("kept\tas is"), "kept\tas is");
}

TEST(HeaderLinesTest, TheSenderLineNamesTheUserWhenAFullNameIsSet) {
    EXPECT_EQ(SenderLine("fred", "example.test", ""), "fred@example.test");
    EXPECT_EQ(SenderLine("fred", "example.test", "Fred Bloggs"), "fred@example.test (Fred Bloggs)");
}

}  // namespace
}  // namespace norvane
