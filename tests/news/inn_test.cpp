// The news library against a private INN on loopback (tests/servers/inn.sh): connecting,
// LIST, scans with and without batch, fetching, posting, follow-ups, cancels, catch-up
// and a NEWS.INI round trip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "news/article_fetch.h"
#include "news/article_index.h"
#include "news/group_state.h"
#include "news/news_session.h"
#include "news/posting.h"
#include "news_test_support.h"
#include "servers/server_info.h"

namespace norvane {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

// Drives the news library against a running INN and checks what it leaves in the session, in the
// group lists and in the files on disk. SetUp opens one session per test and TearDown closes it.
// In between, Subscribe makes a group current, ScanGroup fills session->articles from it, and
// Fetch fills session->articleText from one entry of that index. The order matters: an index
// belongs to the latest scan, and the article text to the latest fetch. Posted articles stay on
// the server after a test, so the tests that post put the user name of their run into their
// subjects.
class InnTest : public testing::NewsFixture {
protected:
    void SetUp() override {
        NewsFixture::SetUp();
        auto server = testing::ServerInfo("inn");
        const std::string missing = testing::ServerMissing(server, "INN");
        // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is, with
        // a session that was not opened here.
        if (!missing.empty()) GTEST_SKIP() << missing;
        // A real server answers in milliseconds; give it a few real seconds before the
        // receive time-out passes.
        clock = std::make_unique<testing::PumpedClock>(100);
        GetSettings().nntpHost = server["NNTP_HOST"] + ":" + server["NNTP_PORT"];
        // Message-IDs must not repeat across tests and runs against the same server.
        static int test = 0;
        // The "t" keeps process id and counter apart: process 12 with test 3 and process 1 with
        // test 23 would both give "tester123" without it. The name also starts the Message-IDs and
        // marks the subjects that the posting tests search for.
        GetSettings().user = "tester" + std::to_string(getpid()) + "t" + std::to_string(++test);
        // The system uses process ids again, so the file also gets a start value from the clock.
        // The remainder keeps it to eight digits at most: 1700000123 becomes 123.
        WriteWholeFile(Path("NEWS.ID"), std::to_string(std::time(nullptr) % 100000000) + "\r\n");
        std::string greeting;
        ASSERT_TRUE(OpenNews(*session, testing::SettingsAccount(), greeting));
        greetingText = greeting;
    }
    void TearDown() override {
        // This also runs after a skipped or failed SetUp and after tests that have closed the
        // session themselves. A second CloseNews is harmless for them; it just gives an empty
        // reply.
        if (session) {
            std::string reply;
            CloseNews(*session, reply);
        }
        NewsFixture::TearDown();
    }

    // Makes the named group known, subscribed and current, and returns the entry that
    // session->allGroups owns. A group that is already there keeps its high-water mark and unread
    // set, so tests may call this again for the same name; those that want a fresh start reset
    // both fields themselves.
    NewsGroup& Subscribe(const std::string& name) {
        NewsGroup* group = session->allGroups.Find(name);
        if (group == nullptr) {
            auto fresh = std::make_unique<NewsGroup>();
            fresh->name = name;
            // The plain pointer is taken before the move, because afterwards fresh is null while
            // the object lives on in the list.
            group = fresh.get();
            session->allGroups.Insert(std::move(fresh));
        }
        SetSubscribed(*session, name, true);
        // The position is looked up among the subscribed groups, so the group has to be subscribed
        // before it can be selected.
        SelectGroup(*session, session->subscribedGroups.IndexOf(group));
        return *group;
    }
    // Compares the whole subject, case included, and gives the first match or -1. In nv.threads
    // "Re: Gears" stands at 2 and 3, so the result would be 2. The position holds until the next
    // scan.
    int32_t IndexOfSubject(const std::string& subject) const {
        for (std::size_t i = 0; i < session->articles.Count(); ++i)
            if (session->articles.At(i)->subject() == subject) return static_cast<int32_t>(i);
        return -1;
    }
    // Returns a reference to the lines inside session->articleText, so a later fetch changes what
    // it refers to; callers that go on fetching copy the lines first. The result of FetchArticle
    // is not looked at, and a failure shows in the lines the test compares.
    const std::vector<std::string>& Fetch(int32_t index, bool wordWrap = false,
                                          bool fullHeaders = false, bool rot13 = false) {
        SelectArticle(*session, index);
        FetchArticle(*session, wordWrap, fullHeaders, rot13, 80);
        return session->articleText.lines.Lines();
    }
    // Sends a command outside the session functions and reads one reply line. It suits GROUP, STAT
    // and POST; the text of a multi-line answer would stay unread and be taken for the reply to
    // the next command.
    std::string Command(const std::string& command) {
        std::string reply;
        SendCommand(connection, command, reply);
        return reply;
    }
    // Posts a new article with a subject of its own and gives its Message-ID, found again
    // by scanning the group.
    std::string PostAndFind(const std::string& group, const std::string& subject,
                            const std::string& body, const std::string& references = "") {
        WriteWholeFile(Path("post.msg"), body);
        PostHeaders headers;
        headers.newsgroups = group;
        headers.subject = subject;
        headers.keywords = "norvane,test";
        headers.summary = "a test";
        headers.references = references;
        headers.distribution = "local";
        // Emptied so that the server's words in the failure message below come from this post.
        status.clear();
        // The message quotes the last status line but one, and the size check keeps the index from
        // wrapping when fewer than two lines were shown.
        EXPECT_TRUE(PostArticle(*session, testing::SettingsSender(), headers, Path("post.msg")))
            << "server said: " << (status.size() >= 2 ? status[status.size() - 2] : "");
        Subscribe(group);
        ScanGroup(*session);
        int32_t index = IndexOfSubject(subject);
        EXPECT_GE(index, 0) << subject;
        // An ASSERT cannot be used in a function that returns a value, so the failed expectation
        // is followed by a return by hand. Callers assert that the ID is not empty before they
        // build on it.
        if (index < 0) return {};
        // The ID is read from the fetched article. The article stays in session->articleText, and
        // callers go on to check its other headers there or cancel it from them.
        Fetch(index);
        return session->articleText.messageId;
    }

    // The line SetUp was greeted with, kept for the one test that looks at it. It stays empty when
    // the connection failed.
    std::string greetingText;
};

TEST_F(InnTest, ConnectsReadsTheGreetingAndQuits) {
    // The blank after the digits is compared too, so the code has to be exactly 200, the greeting
    // of a server that allows posting; 201 would mean reading only.
    EXPECT_EQ(greetingText.compare(0, 4, "200 "), 0) << greetingText;
    std::string reply;
    CloseNews(*session, reply);
    EXPECT_EQ(reply, "205 Bye!");
    // The session is closed already, so there is nobody to take leave of. The reply still held the
    // 205 line, and its being empty now shows that CloseNews clears it.
    CloseNews(*session, reply);
    EXPECT_EQ(reply, "");
}

// The same server over the IPv6 loopback, named as a bracketed address with its port: the
// reader connects, scans and reads there as over IPv4.
TEST_F(InnTest, AnIpv6AddressInBracketsReachesTheServer) {
    auto server = testing::ServerInfo("inn");
    if (server["NNTP_HOST6"].empty()) GTEST_SKIP() << "the host has no IPv6 loopback";
    std::string reply;
    // SetUp has connected over IPv4; that connection has to go before the same session is opened
    // at the other address.
    CloseNews(*session, reply);
    // Set before SettingsAccount() is called below, so that the account is made from the new
    // address.
    GetSettings().nntpHost = server["NNTP_HOST6"] + ":" + server["NNTP_PORT"];
    std::string greeting;
    ASSERT_TRUE(OpenNews(*session, testing::SettingsAccount(), greeting)) << session->problem;
    EXPECT_EQ(greeting.compare(0, 4, "200 "), 0) << greeting;
    // The connection went out from the IPv6 loopback.
    EXPECT_EQ(GetNetInfo().localEndpoint.AddressText(), "::1");
    Subscribe("nv.threads");
    ScanGroup(*session);
    // Stops the test here if nothing was listed, since the lines below use the first entry.
    ASSERT_GT(session->articles.Count(), 0u);
    SelectArticle(*session, 0);
    EXPECT_TRUE(FetchArticle(*session, false, false, false, 80));
    EXPECT_EQ(session->articleText.subject, session->articles.At(0)->subject());
}

TEST_F(InnTest, ListMergesTheServersGroups) {
    NewsGroup& threads = Subscribe("nv.threads");
    // A mark from before the merge. LIST names this group too, and merging must neither reset the
    // mark nor add the group a second time.
    threads.highWater = 3;
    MergeGroupList(*session);
    ASSERT_TRUE(session->listMerged);
    for (const char* name : {"nv.empty", "nv.zero", "nv.cross", "nv.many", "nv.big", "nv.dots",
                             "nv.folded", "control", "junk"}) {
        // These groups come from LIST alone: they have to appear unsubscribed and with a mark of
        // 0.
        const NewsGroup* group = session->allGroups.Find(name);
        ASSERT_NE(group, nullptr) << name;
        EXPECT_FALSE(group->subscribed);
        EXPECT_EQ(group->highWater, 0);
    }
    EXPECT_EQ(session->allGroups.Find("nv.threads")->highWater, 3);
    EXPECT_EQ(session->subscribedGroups.Count(), 1u);
    // The strict comparison checks two things at once: the names are sorted, and none is there
    // twice, since a duplicate would stand next to its equal.
    for (std::size_t i = 1; i < session->allGroups.Count(); ++i)
        EXPECT_LT(session->allGroups.At(i - 1)->name, session->allGroups.At(i)->name);
}

TEST_F(InnTest, ScanWithAndWithoutBatchGivesTheSameThreadedIndex) {
    // The subject rule, which both scans can follow (only the overview carries References).
    GetSettings().threadByReferences = false;
    // Thread order: the four subjects about gears stand together although their prefix and case
    // differ, and the unrelated ones follow.
    const std::vector<std::string> threaded = {"Gears",     "re: gears", "Re: Gears",
                                               "Re: Gears", "Other",     "Crossed"};
    for (bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batch" : "nobatch");
        GetSettings().batch = batch;
        NewsGroup& group = Subscribe("nv.threads");
        // The first pass leaves the mark at 6. Both fields go back to the start so that the second
        // way of scanning has the same six articles to find.
        group.highWater = 0;
        group.unread.Clear();
        ScanGroup(*session);
        EXPECT_EQ(Subjects(), threaded);
        EXPECT_EQ(group.highWater, 6);
        const ArticleInfo& crossed = *session->articles.At(5);
        EXPECT_EQ(crossed.from(), "Seed Writer");
        EXPECT_EQ(crossed.lines(), "1");
        EXPECT_EQ(crossed.date(), "Mon, 01 Jan 2024 10:00:00 GMT");
        // Xref names the article's number in the other group. That is what a read mark needs to
        // reach nv.cross, as a later test checks.
        EXPECT_NE(crossed.xref().find("nv.cross:1"), std::string::npos) << crossed.xref();
        EXPECT_EQ(session->articles.At(3)->lines(), "3");
        EXPECT_EQ(ArticleLine(*session, 0, 4, 255, 30), "Seed Writer\t1\t Gears");
    }
}

// The overview (XOVER after LIST OVERVIEW.FMT, OVER when the capabilities list it) and
// XHDR give the same index and the same unread set, over more than one range. The one
// difference: INN's overview counts the lines of an article without a Lines header.
TEST_F(InnTest, OverviewAndXhdrScansGiveTheSameIndex) {
    // Holds copies, because each scan fills session->articles anew and the three results are
    // compared only after the last one.
    struct Scanned {
        std::vector<ArticleInfo> entries;
        std::string groupLine;
    };
    // Puts the session into one of three states, then scans the same stretch of the same group. No
    // overview leads to XHDR, an unknown overview with an empty capability list to XOVER, and one
    // with the server's list to OVER.
    auto scan = [this](bool overview, bool capabilities) {
        // A connection known to have no overview scans by XHDR, in batch mode: INN answers
        // each request of the nobatch mode only after a delayed acknowledgement.
        session->overview = overview ? NewsSession::Overview::Unknown : NewsSession::Overview::None;
        if (capabilities) {
            std::string reply;
            SendCommand(connection, "CAPABILITIES", reply);
            // The loop below reads until a lone dot, which comes only after a 101. SendCommand has
            // read just this first line of the answer.
            EXPECT_EQ(ReplyCode(reply), 101);
            session->capabilities.clear();
            std::string line;
            // Reading up to the dot keeps the connection in step; a line left behind would be
            // taken for the reply to the scan's first command.
            while (ReadRawLine(connection, line) && line != ".")
                session->capabilities.push_back(line);
        } else {
            session->capabilities.clear();
        }
        NewsGroup& group = Subscribe("nv.overview");
        // The articles to scan lie in two stretches with a gap: 950 to 960 are still unread from
        // before, 961 to 1000 count as read, and everything above 1000 is new.
        group.highWater = 1000;
        group.unread.Clear();
        group.unread.IncludeRange(950, 960);
        status.clear();
        ScanGroup(*session);
        Scanned result;
        for (std::size_t i = 0; i < session->articles.Count(); ++i)
            result.entries.push_back(*session->articles.At(i));
        // The mark and the unread set as one line of text, so that a single comparison covers
        // both.
        result.groupLine = FormatGroupLine(group);
        return result;
    };
    const Scanned xhdr = scan(false, false);
    const Scanned xover = scan(true, false);
    // The scan started from Unknown and has settled on a command by itself; the same check follows
    // the third scan.
    EXPECT_EQ(session->overview, NewsSession::Overview::Xover);
    const Scanned over = scan(true, true);
    EXPECT_EQ(session->overview, NewsSession::Overview::Over);
    // 950 to 960 are eleven articles with both ends counted, and 1001 to 3000 are two thousand.
    ASSERT_EQ(xhdr.entries.size(), 11u + 2000);
    // The new articles join the unread set as a range of their own, and the mark moves from 1000
    // to 3000.
    EXPECT_EQ(xhdr.groupLine, "nv.overview Y 3000 950-960 1001-3000");
    for (const Scanned* other : {&xover, &over}) {
        EXPECT_EQ(other->groupLine, xhdr.groupLine);
        ASSERT_EQ(other->entries.size(), xhdr.entries.size());
        for (std::size_t i = 0; i < xhdr.entries.size(); ++i) {
            const ArticleInfo& a = xhdr.entries[i];
            const ArticleInfo& b = other->entries[i];
            SCOPED_TRACE(a.number);
            // Stops at the first pair whose numbers differ. From there on each comparison would be
            // between different articles, and two thousand failures would hide the cause.
            ASSERT_EQ(a.number, b.number);
            EXPECT_EQ(a.subject(), b.subject());
            EXPECT_EQ(a.from(), b.from());
            // Articles whose number divides by ten have no Lines header: XHDR gives nothing for
            // 950 and "1" for 951, while the overview gives "1" for both.
            EXPECT_EQ(a.lines(), a.number % 10 == 0 ? "" : "1");
            EXPECT_EQ(b.lines(), "1");
            EXPECT_EQ(a.date(), b.date());
            EXPECT_EQ(a.xref(), b.xref());
        }
    }
    const ArticleInfo& reply = over.entries[1];
    // Checked in the overview result by itself; the loop above does not compare Message-IDs.
    EXPECT_FALSE(reply.messageId().empty());
    // Looked up by number, since the position in the index is not the article number.
    const auto crossed = std::find_if(over.entries.begin(), over.entries.end(),
                                      [](const ArticleInfo& e) { return e.number == 1100; });
    ASSERT_NE(crossed, over.entries.end());
    EXPECT_NE(crossed->xref().find("nv.overview.other:"), std::string::npos) << crossed->xref();
}

TEST_F(InnTest, ScanningInChunksCancelAndEmptyGroups) {
    NewsGroup& many = Subscribe("nv.many");
    // Cancel once the first article is listed: the scan ends at once and the connection,
    // out of step, is opened again by the next scan.
    SetCancelHook([this] { return session->articles.Count() >= 1; });
    ScanGroup(*session);
    EXPECT_EQ(session->articles.Count(), 1u);
    // One article was listed, but the mark has not moved, so the interrupted scan loses nothing
    // and the next one covers the whole group.
    EXPECT_EQ(many.highWater, 0);
    EXPECT_TRUE(session->connection->OutOfStep());
    // The hook has to go first: it says yes as soon as one article is listed and would cut the
    // next scan short as well.
    SetCancelHook(nullptr);
    ScanGroup(*session);  // the listed article is still unread: all 25 now
    EXPECT_EQ(session->articles.Count(), 25u);
    EXPECT_EQ(many.highWater, 25);
    // With the mark at 25 and nothing left unread, the scan that follows has no article to list.
    MarkAllRead(*session);
    ScanGroup(*session);
    EXPECT_TRUE(session->articles.Empty());

    for (const char* name : {"nv.empty", "nv.zero"}) {
        SCOPED_TRACE(name);
        NewsGroup& group = Subscribe(name);
        // Cleared in each turn, because the scans before this one may have left the scanning line
        // in the status.
        status.clear();
        ScanGroup(*session);
        EXPECT_TRUE(session->articles.Empty());
        EXPECT_FALSE(Shown(kScanningStatus)) << "a count of 0 is not scanned";
        EXPECT_EQ(group.highWater, 0);
    }
}

TEST_F(InnTest, FetchWithWordWrapFullHeadersAndRotThirteen) {
    Subscribe("nv.folded");
    ScanGroup(*session);
    ASSERT_EQ(session->articles.Count(), 1u);
    const std::string longLine(300, 'x');

    std::vector<std::string> lines = Fetch(0);
    // Three rules show here. The tab after "a" fills up to column 8, which makes seven blanks; the
    // folded subject is shown as one line; and without word wrap a line is cut at 255 characters,
    // so 300 come out as 255 and 45.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "From: Seed Writer <seed@example.test>", "Subject: A folded subject line",
                  "Date: Mon, 01 Jan 2024 10:00:00 GMT", "Keywords: fold,test", "", "Folded body.",
                  "a       b", std::string(255, 'x'), std::string(45, 'x')}));
    // A folded header is one value.
    EXPECT_EQ(session->articleText.subject, "A folded subject line");
    EXPECT_EQ(session->articleText.messageId, "<f01@seed.example.test>");
    EXPECT_EQ(session->articleText.newsgroups, "nv.folded");

    // The same article with word wrap, full headers and ROT13 together. The header lines searched
    // for below are in plain letters, so the rotation applies to the body alone.
    lines = Fetch(0, true, true, true);
    auto at = std::find(lines.begin(), lines.end(), "        subject line");
    EXPECT_NE(at, lines.end()) << "a continuation line shows with full headers";
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  second part"), lines.end());
    // "Folded body." with each letter moved on by 13: F becomes S, o becomes b, and so on.
    auto body = std::find(lines.begin(), lines.end(), "Sbyqrq obql.");
    ASSERT_NE(body, lines.end());
    // With full headers two empty lines stand before the body. The posting test steps over both
    // for the same reason.
    EXPECT_EQ(*(body - 1), "");
    EXPECT_EQ(*(body - 2), "");
    // One line for the text, one for the tab line and four for the long line: 300 is three times
    // 80 and a rest of 60. The x has become k by the rotation.
    EXPECT_EQ(lines.end() - body, 6);  // 'Folded body.', the tab line, 300 x in 80-column lines
    EXPECT_EQ(*(body + 2), std::string(80, 'k'));
    EXPECT_EQ(lines.back(), std::string(60, 'k'));
}

// An article as today's news readers post it, sent to the server byte for byte: the scan
// lists its encoded subject and name decoded, the fetch shows the quoted-printable body
// decoded, and saving it keeps what the server sent.
TEST_F(InnTest, AMimeArticleIsListedAndReadDecoded) {
    // The user name differs per test and run, so the subject built from it finds this article
    // among those of earlier runs.
    const std::string tag = GetSettings().user;
    // The subject is folded between two encoded words. White space between neighbouring encoded
    // words is not part of the text, so the decoded subject reads "eaus" without a blank.
    const std::vector<std::string> article = {
        "From: =?UTF-8?Q?J=C3=BCrgen_Tester?= <" + tag + "@example.test>",
        "Newsgroups: nv.post.article",
        "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n =?UTF-8?B?YXVz?= " + tag,
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=UTF-8",
        "Content-Transfer-Encoding: quoted-printable",
        "",
        "Sch=C3=B6ne Gr=C3=BC=C3=9Fe aus =",
        "Wien =E2=82=AC",
    };
    // The article goes out by hand, because PostArticle would write MIME headers of its own. 340
    // is the server's go-ahead to send it.
    ASSERT_EQ(Command("POST").compare(0, 3, "340"), 0);
    std::string text;
    for (const std::string& line : article) text += line + "\r\n";
    // The lone dot ends the article. None of the lines above starts with a dot, so none has to be
    // doubled.
    connection.WriteLine(text + ".\r\n", true);
    std::string reply;
    ReadReply(connection, reply);
    ASSERT_EQ(reply.compare(0, 3, "240"), 0) << reply;

    Subscribe("nv.post.article");
    ScanGroup(*session);
    // The literal is split because an "e" right after \x9f would be read as another hex digit.
    const std::string subject =
        "Gr\xc3\xbc\xc3\x9f"
        "eaus " +
        tag;
    const int32_t index = IndexOfSubject(subject);
    ASSERT_GE(index, 0);
    EXPECT_EQ(session->articles.At(static_cast<std::size_t>(index))->from(),
              "J\xc3\xbcrgen Tester");
    const std::vector<std::string> lines = Fetch(index);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Subject: " + subject), lines.end());
    // The "=" at the end of the first body line is a soft line break, so two lines as sent become
    // one line as shown.
    EXPECT_EQ(lines.back(),
              "Sch\xc3\xb6ne Gr\xc3\xbc\xc3\x9f"
              "e aus Wien \xe2\x82\xac");
    EXPECT_EQ(session->articleText.subject, subject);
    EXPECT_EQ(session->articleText.from, "J\xc3\xbcrgen Tester <" + tag + "@example.test>");
    ASSERT_TRUE(session->articleText.SaveArticleText(Path("saved.txt"), false));
    // The saved file still has the encoded text with its soft line break, although the lines shown
    // were decoded.
    EXPECT_NE(ReadWholeFile(Path("saved.txt")).find("\r\nSch=C3=B6ne Gr=C3=BC=C3=9Fe aus =\r\n"),
              std::string::npos);
}

TEST_F(InnTest, DotsAndAnArticleOfMoreThanTwentyThousandLines) {
    Subscribe("nv.dots");
    ScanGroup(*session);
    ASSERT_EQ(session->articles.Count(), 1u);
    std::vector<std::string> lines = Fetch(0);
    // The body starts behind the first empty line; the headers above it contain none.
    std::vector<std::string> body(std::find(lines.begin(), lines.end(), "") + 1, lines.end());
    // On the wire a leading dot is doubled, so the first line travels as ".." and must come out as
    // "." without being taken for the end of the article.
    EXPECT_EQ(body,
              (std::vector<std::string>{".", "..", "...", ". space", ".leading dot", "last"}));

    Subscribe("nv.big");
    ScanGroup(*session);
    ASSERT_EQ(session->articles.Count(), 1u);
    lines = Fetch(0);
    ASSERT_EQ(lines.size(), 4u + 20500);  // From, Subject, Date, the blank line, the body
    EXPECT_EQ(lines[4], "Line 1");
    EXPECT_EQ(lines.back(), "Line 20500");
    // The connection is in step after the big article.
    EXPECT_EQ(Command("GROUP nv.big").compare(0, 4, "211 "), 0);
}

TEST_F(InnTest, ReadingACrossPostMarksItInBothGroups) {
    // Brings nv.cross into session->allGroups before the article is marked; nothing else in this
    // test has done so by then.
    MergeGroupList(*session);
    Subscribe("nv.threads");
    ScanGroup(*session);
    int32_t crossed = IndexOfSubject("Crossed");
    ASSERT_GE(crossed, 0);
    MarkArticle(*session, crossed, true);
    EXPECT_TRUE(IsArticleRead(*session, crossed));
    NewsGroup& cross = Subscribe("nv.cross");
    // Checked before nv.cross is scanned, so the mark can only have come from reading the article
    // in nv.threads.
    EXPECT_TRUE(cross.IsRead(1));
    ScanGroup(*session);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Cross alone"}));
}

TEST_F(InnTest, APostedArticleIsAcceptedWithEveryHeaderAndLoggedInOrder) {
    GetSettings().fullName = "Test Poster";
    GetSettings().organization = "Norvane tests";
    // Starts the log empty, so that the first line read from it below is the first line of this
    // post.
    WriteWholeFile(Path("POST.LOG"), "");
    const std::string subject = "Posted " + GetSettings().user;
    const std::string id =
        PostAndFind("nv.post.article", subject, "first line\r\n.dot line\r\nlast\r\n");
    ASSERT_FALSE(id.empty());
    // The ID has to begin with the user name and a dot, which is how the name set in SetUp keeps
    // IDs of different tests apart.
    EXPECT_EQ(id.find("<" + GetSettings().user + "."), 0u) << id;
    const ArticleText& text = session->articleText;
    EXPECT_EQ(text.from, GetSettings().user + "@example.test (Test Poster)");
    EXPECT_EQ(text.keywords, "norvane,test");
    EXPECT_EQ(text.summary, "a test");
    EXPECT_EQ(text.distribution, "local");
    EXPECT_EQ(text.newsgroups, "nv.post.article");

    // nnrpd files the headers in an order of its own; what went out is in POST.LOG.
    std::vector<std::string> sent;
    std::string log = ReadWholeFile(Path("POST.LOG"));
    // Cuts the log at each line end: "a\r\nb\r\n" gives "a" and "b". A rest without a line end
    // would be left out.
    for (std::size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
        sent.push_back(log.substr(at, end - at));
    // The checks below use the first eleven lines by position and take everything from the twelfth
    // on, so a shorter log has to stop the test here.
    ASSERT_GE(sent.size(), 12u);
    // The eleven headers in the order they went out, compared by their beginnings. "Lines: 3"
    // counts the three lines of the body.
    const std::vector<std::string> order = {
        "Path: ",   "Newsgroups: ", "From: ",    "Subject: ",      "Date: ",        "Message-ID: ",
        "Lines: 3", "Keywords: ",   "Summary: ", "Organization: ", "Distribution: "};
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(sent[i].compare(0, order[i].size(), order[i]), 0) << sent[i];
    EXPECT_EQ(sent[5], "Message-ID: " + id);
    // The log holds the text as sent: the line with a leading dot has it doubled, and the lone dot
    // that ends the article is there too.
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 11, sent.end()),
              (std::vector<std::string>{"MIME-Version: 1.0",
                                        "Content-Type: text/plain; charset=us-ascii",
                                        "Content-Transfer-Encoding: 7bit", "", "first line",
                                        "..dot line", "last", "."}));

    std::vector<std::string> lines = Fetch(IndexOfSubject(subject), false, true);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Lines: 3"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Organization: Norvane tests"), lines.end());
    auto body = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(body, lines.end());
    // Starts two lines on, past both empty lines that full headers give. The doubled dot is single
    // again in the article as read.
    EXPECT_EQ(std::vector<std::string>(body + 2, lines.end()),
              (std::vector<std::string>{"first line", ".dot line", "last"}));
}

// What the user types in UTF-8 is accepted by INN as MIME and stored with the headers that
// say so: the subject and the name as encoded words, the text 8bit under its charset.
TEST_F(InnTest, AUtf8PostIsStoredAsMime) {
    GetSettings().fullName = "J\xC3\xBCrgen";
    // Plain ASCII, so it stays readable behind the encoded word of the subject and can be searched
    // for in either form.
    const std::string tag = "utf8-" + GetSettings().user;
    WriteWholeFile(Path("post.msg"), "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\r\n");
    PostHeaders headers;
    headers.newsgroups = "nv.post.article";
    headers.subject = "Gr\xC3\xBC\xC3\x9F" "e " + tag;
    status.clear();
    ASSERT_TRUE(PostArticle(*session, testing::SettingsSender(), headers, Path("post.msg")))
        << "server said: " << (status.size() >= 2 ? status[status.size() - 2] : "");
    Subscribe("nv.post.article");
    ScanGroup(*session);
    int32_t index = -1;
    for (std::size_t i = 0; i < session->articles.Count(); ++i) {
        // Searches for the tag alone, so the article is found whichever way the rest of its
        // subject comes out.
        if (session->articles.At(i)->subject().find(tag) != std::string::npos) {
            index = static_cast<int32_t>(i);
        }
    }
    ASSERT_GE(index, 0);
    // Full headers show the encoded words as the server holds them, which is what this test is
    // about; the short form shows them decoded.
    const std::vector<std::string> lines = Fetch(index, false, true);
    for (const std::string& header :
         {"Subject: =?UTF-8?b?R3LDvMOfZQ==?= " + tag, std::string("MIME-Version: 1.0"),
          std::string("Content-Type: text/plain; charset=UTF-8"),
          std::string("Content-Transfer-Encoding: 8bit")}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), header), lines.end()) << header;
    }
    // Without this flag the loop would pass on an article that has no From line at all.
    bool fromFound = false;
    for (const std::string& line : lines) {
        if (line.rfind("From: ", 0) == 0) {
            fromFound = true;
            EXPECT_NE(line.find("(=?UTF-8?b?SsO8cmdlbg==?=)"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(fromFound);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"),
              lines.end());
}

TEST_F(InnTest, AFollowUpCarriesReferences) {
    const std::string original =
        PostAndFind("nv.post.followup", GetSettings().user + " question", "What?\r\n");
    ASSERT_FALSE(original.empty());
    // The two subjects do not match as original and reply, since the user name stands at opposite
    // ends. If the answer still lands behind the question, References put it there.
    const std::string answer = PostAndFind("nv.post.followup", "Re: Question " + GetSettings().user,
                                           ">What?\r\nThis.\r\n", " " + original);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(session->articleText.references.find(original) != std::string::npos, true)
        << session->articleText.references;
    // The reply threads behind its original.
    ScanGroup(*session);
    int32_t question = IndexOfSubject(GetSettings().user + " question");
    ASSERT_GE(question, 0);
    // Directly behind, not just somewhere later: other articles of the group may not come between.
    EXPECT_EQ(IndexOfSubject("Re: Question " + GetSettings().user), question + 1);
}

TEST_F(InnTest, ACancelOfOnesOwnArticleIsHonoured) {
    const std::string id =
        PostAndFind("nv.post.cancel", "To cancel " + GetSettings().user, "x\r\n");
    ASSERT_FALSE(id.empty());
    // 223 says the article exists. Without this check, the 430 at the end would prove nothing
    // about the cancel.
    EXPECT_EQ(Command("STAT " + id).compare(0, 4, "223 "), 0);
    // Built from the article that PostAndFind left in session->articleText, so no other fetch may
    // come in between.
    const PostHeaders cancel = CancelHeaders(session->articleText);
    EXPECT_EQ(cancel.control, "cancel " + id);
    EXPECT_TRUE(PostArticle(*session, testing::SettingsSender(), cancel, ""));
    EXPECT_EQ(Command("STAT " + id).compare(0, 4, "430 "), 0);
}

TEST_F(InnTest, CatchUpAndTheGroupFileKeepEveryReadMark) {
    MergeGroupList(*session);
    NewsGroup& many = Subscribe("nv.many");
    ScanGroup(*session);
    // Marks positions 0, 3, 6 up to 24, nine of the 25 articles. The holes split the unread set
    // into several ranges, which the file has to bring back exactly.
    for (int32_t i = 0; i < 25; i += 3) MarkArticle(*session, i, true);
    Subscribe("nv.threads");
    ScanGroup(*session);
    MarkArticle(*session, IndexOfSubject("Crossed"), true);
    NewsGroup& dots = Subscribe("nv.dots");
    // Works without a scan of nv.dots: the mark goes straight to the group's last number, 1, and
    // nothing is left unread.
    CatchUp(*session);
    EXPECT_EQ(dots.highWater, 1);
    EXPECT_TRUE(dots.unread.IsEmpty());
    SetSubscribed(*session, "nv.dots", false);
    EXPECT_FALSE(many.unread.IsEmpty());

    ASSERT_TRUE(SaveGroupFile(*session, Path("NEWS.INI")));
    // A second session that is filled from the file alone, so whatever it knows about a group was
    // saved and read back.
    NewsSession again(&connection);
    ReadGroupFile(again, Path("NEWS.INI"));
    for (const NewsGroup* group : session->allGroups.Groups()) {
        SCOPED_TRACE(group->name);
        const NewsGroup* read = again.allGroups.Find(group->name);
        // Groups with nothing worth keeping are left out of the file, so here their absence is the
        // right result.
        if (!CarriesState(*group)) {
            EXPECT_EQ(read, nullptr);
            continue;
        }
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->highWater, group->highWater);
        EXPECT_TRUE(read->unread == group->unread);
        EXPECT_EQ(read->subscribed, group->subscribed);
    }
    // This test does not subscribe to nv.cross; its read mark came from the crosspost and has to
    // survive the round trip as well.
    EXPECT_TRUE(again.allGroups.Find("nv.cross")->IsRead(1));
    // nv.many and nv.threads; nv.dots was unsubscribed before saving.
    EXPECT_EQ(again.subscribedGroups.Count(), 2u);
}

}  // namespace
}  // namespace norvane
