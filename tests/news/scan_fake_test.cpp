// The article index scan against the scripted line server: exact requests, the cursor
// matching of the field responses, thread order, cut-offs and failures.
#include <gtest/gtest.h>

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
using testing::ReadWholeFile;
using testing::WriteWholeFile;

// The overview question a batch scan asks once per connection, and the answer of a server
// that has none (the XHDR scan follows).
Step NoOverview() { return Expect("LIST OVERVIEW.FMT"); }
Step NoOverviewReply() { return Send("500 What?"); }

// A multi-line response: its status line, its lines and the closing ".".
void Respond(std::vector<Step>& script, const std::string& status,
             const std::vector<std::string>& lines = {}) {
    // The status goes out whatever its code is, because a refusal is a complete one-line reply
    // that the scan must read and count like any other.
    script.push_back(Send(status));
    // Only a status beginning with 221 is followed by a list. For any other code the lines passed
    // in are dropped and no closing "." is sent: "500 What?" is one line and nothing more. A stray
    // "." after a refusal would be read as the start of the next field's reply and shift
    // everything behind it.
    if (status.compare(0, 3, "221") != 0) return;
    for (const std::string& line : lines) script.push_back(Send(line));
    script.push_back(Send("."));
}

// Scripts the requests alone, without replies, so that a test can put the requests of several
// chunks in front of the first answer or write refusals into the answers by hand. The field order
// must stay the same as in ChunkReplies, since replies carry no field name the scan could sort
// them by.
void ExpectBatch(std::vector<Step>& script, const std::string& range) {
    for (const char* field : {"SUBJECT", "FROM", "LINES", "DATE", "XREF"})
        script.push_back(Expect(std::string("XHDR ") + field + " " + range));
}

// Filled by position in the tests, so the order of the members matters. Each string is a response
// line as the server sends it, article number first, then a blank and the value. An empty list
// still gives a valid response: the 221 status and at once the closing ".".
struct Chunk {
    std::string range;
    std::vector<std::string> subjects, from, lines, date, xref;
};

// The five responses to the requests of one chunk in batch mode.
void ChunkReplies(std::vector<Step>& script, const Chunk& chunk) {
    // Each of the five responses is a 221 here, even with no lines. A test that wants a refused
    // field has to write the five replies itself with Respond.
    Respond(script, "221 subject fields follow", chunk.subjects);
    Respond(script, "221 from fields follow", chunk.from);
    Respond(script, "221 lines fields follow", chunk.lines);
    Respond(script, "221 date fields follow", chunk.date);
    Respond(script, "221 xref fields follow", chunk.xref);
}

// The requests of one chunk in batch mode and the five responses.
void BatchChunk(std::vector<Step>& script, const Chunk& chunk) {
    // All five requests come before the first reply, and that order is itself the check: the
    // script does not get to its first answer until the client has sent the whole batch.
    ExpectBatch(script, chunk.range);
    ChunkReplies(script, chunk);
}

class ScanFakeTest : public testing::NewsFixture {};

TEST_F(ScanFakeTest, BatchSendsFiveRequestsInOneGoAndFillsTheEntries) {
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(),
                                Expect("GROUP misc.test"), Send("211 105 900 1005 misc.test")};
    // The server answers only after all five requests have arrived: a client that waited
    // for each reply would stall here.
    BatchChunk(
        script,
        {"1001-1005",
         {"1001 Gears", "1002 Re: Gears", "1003 Other", "1004 Re: Gears", "1005 re: gears"},
         {"1001 Ann <ann@x>", "1002 bob@y (Bob)", "1003 (none)", "1004 c@z", "1005 Dee <d@w>"},
         {"1001 12", "1002 (none)", "1003 3", "1004 4", "1005 5"},
         {"1001 Mon, 1 Jan 2024 10:00:00 GMT", "1003 d3"},
         {"1001 news.example.test misc.test:1001 other.group:7"}});
    ScriptedLineServer server(script);
    Connect(server);
    // The mark of 1000 decides where the scan begins. The server holds 900 to 1005, but everything
    // up to the mark counts as read, so the only range asked for is 1001-1005.
    NewsGroup& group = CurrentGroup("misc.test", 1000);
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    // Searching for the five requests as one string proves both their order and that nothing else
    // was sent between them.
    EXPECT_NE(server.Received().find("XHDR SUBJECT 1001-1005\r\nXHDR FROM 1001-1005\r\n"
                                     "XHDR LINES 1001-1005\r\nXHDR DATE 1001-1005\r\n"
                                     "XHDR XREF 1001-1005\r\n"),
              std::string::npos);

    // A reply goes directly behind the first article of its thread, so later replies push earlier
    // ones down. 1002, 1004 and 1005 are each put behind 1001, which gives 1001, 1005, 1004, 1002,
    // and the unrelated 1003 stays last. The indexes used below follow this order: At(3) is
    // article 1002 and At(4) is 1003.
    EXPECT_EQ(Subjects(),
              (std::vector<std::string>{"Gears", "re: gears", "Re: Gears", "Re: Gears", "Other"}));
    const ArticleInfo& first = *session->articles.At(0);
    EXPECT_EQ(first.number, 1001);
    EXPECT_EQ(first.from(), "Ann");
    EXPECT_EQ(first.lines(), "12");
    EXPECT_EQ(first.date(), "Mon, 1 Jan 2024 10:00:00 GMT");
    EXPECT_EQ(first.xref(), "news.example.test misc.test:1001 other.group:7");
    const ArticleInfo& other = *session->articles.At(4);
    // "(none)" as a From value comes out as the text between its parentheses, like the Bob of
    // "bob@y (Bob)". As a Lines value it means there is no count and leaves the field empty.
    EXPECT_EQ(other.from(), "none");
    EXPECT_EQ(other.date(), "d3");
    EXPECT_EQ(session->articles.At(3)->lines(), "");  // "(none)"
    EXPECT_EQ(group.highWater, 1005);
    // The mark has moved to the end of the range, so it no longer tells these articles from read
    // ones. Being in the unread set is what keeps them unread.
    EXPECT_EQ(Unread(group), "1001-1005");
    EXPECT_TRUE(session->modified);
    EXPECT_EQ(status.back(), "");
}

TEST_F(ScanFakeTest, FieldResponsesFillOnlyTheEntriesTheSubjectsMade) {
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP g"),
                                Send("211 4 101 104 g")};
    // The subject response alone decides which entries exist: 102 has no subject line, so its From
    // line is dropped. The other responses are matched by a cursor that only moves forward through
    // the entries. In LINES the first line takes it to 104, and 101 then lies behind it. In DATE
    // 99 matches nothing, 101 gets its value, 103 is passed over, and 105 has no entry.
    BatchChunk(script, {"101-104",
                        {"101 one", "103 three", "104 four"},
                        {"101 A", "102 B", "103 C", "104 D"},  // an extra number
                        {"104 4", "101 1"},                    // out of order
                        {"99 x", "101 d1", "101 again", "104 d4", "105 beyond"},
                        {}});
    ScriptedLineServer server(script);
    Connect(server);
    CurrentGroup("g");
    ScanGroup(*session);
    ASSERT_TRUE(server.Finished()) << server.Failure();
    ASSERT_EQ(session->articles.Count(), 3u);
    EXPECT_EQ(session->articles.At(1)->from(), "C");
    EXPECT_EQ(session->articles.At(2)->from(), "D");
    EXPECT_EQ(session->articles.At(2)->lines(), "4");
    EXPECT_EQ(session->articles.At(0)->lines(), "");  // listed after 104: out of order
    EXPECT_EQ(session->articles.At(1)->date(), "");   // passed over by the response
    // The second line for 101, "again", does not replace the first value, because the cursor has
    // already gone past that entry.
    EXPECT_EQ(session->articles.At(0)->date(), "d1");
    EXPECT_EQ(session->articles.At(2)->date(), "d4");
}

// Outside batch mode the overview question is not asked, so the script goes from the greeting
// straight to GROUP. The range is cut into chunks of ten articles: 1 to 12 becomes 1-10 and 11-12.
TEST_F(ScanFakeTest, WithoutBatchEachRequestWaitsForItsReply) {
    GetSettings().batch = false;
    std::vector<Step> script = {Greeting(), Expect("GROUP g"), Send("211 12 1 12 g")};
    for (const char* range : {"1-10", "11-12"}) {
        std::string r = range;
        script.push_back(Expect("XHDR SUBJECT " + r));
        // Lists just the first article of the range, with the range in its subject: "1 s1-10" and
        // "11 s11-12". The result then shows which chunk each entry came from.
        Respond(script, "221 ok", {r.substr(0, r.find('-')) + " s" + r});
        for (const char* field : {"FROM", "LINES", "DATE", "XREF"}) {
            script.push_back(Expect(std::string("XHDR ") + field + " " + r));
            Respond(script, "221 ok");
        }
    }
    ScriptedLineServer server(script);
    Connect(server);
    NewsGroup& group = CurrentGroup("g");
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"s1-10", "s11-12"}));
    EXPECT_EQ(group.highWater, 12);
    // Numbers without a subject line, 2 to 10 and 12, are not put in the unread set. With the mark
    // at 12 they count as read and are not asked for again.
    EXPECT_EQ(Unread(group), "1 11");
}

TEST_F(ScanFakeTest, ReadArticlesAreSkippedAndUnreadOnesRelisted) {
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP g"),
                                Send("211 30 1 30 g")};
    // Mark 20, one unread article at 5: the scan starts there.
    BatchChunk(script, {"5-14", {"5 five", "6 six (read)", "14 fourteen (read)"}, {}, {}, {}, {}});
    // This chunk lies across the mark of 20. Article 15 is below it and not in the unread set, so
    // it is read and gets no entry; 21 is above it and therefore new.
    BatchChunk(script, {"15-24", {"15 fifteen (read)", "21 twenty-one"}, {}, {}, {}, {}});
    BatchChunk(script, {"25-30", {"30 thirty"}, {}, {}, {}, {}});
    ScriptedLineServer server(script);
    Connect(server);
    NewsGroup& group = CurrentGroup("g", 20);
    group.unread.Include(5);
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"five", "twenty-one", "thirty"}));
    // 5 was unread before and stays so, while 21 and 30 are added as they are listed. The other
    // numbers from 22 to 29 had no subject line and count as read once the mark is at 30.
    EXPECT_EQ(Unread(group), "5 21 30");
    EXPECT_EQ(group.highWater, 30);
}

TEST_F(ScanFakeTest, GroupReplyAdjustsTheMarkBeforeScanning) {
    struct Case {
        const char* what;
        int32_t highWater;
        std::vector<int32_t> unread;
        std::string groupReply;
        int32_t newHighWater;
        std::string newUnread;
    };
    // The GROUP reply gives count, first and last. With first 20, a mark of 10 rises to 19, one
    // below the first article. With first 200 the mark goes from 50 to 199, and the unread numbers
    // 30 and 150 drop out while 250 stays. With last 400, a mark of 500 falls to 400.
    const Case cases[] = {
        {"a count of 0 is not scanned", 10, {}, "211 0 20 40 g", 19, ""},
        {"expired articles count as read", 50, {30, 150, 250}, "211 0 200 300 g", 199, "250"},
        {"a mark above the last article comes down", 500, {}, "211 5 1 400 g", 400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // None of the scripts has an XHDR step, because no case leaves anything to ask: the first
        // two replies carry a count of 0, and in the third the corrected mark already equals the
        // last article.
        ScriptedLineServer server(
            {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP g"), Send(c.groupReply)});
        Connect(server);
        NewsGroup& group = CurrentGroup("g", c.highWater);
        for (int32_t n : c.unread) group.unread.Include(n);
        ScanGroup(*session);
        EXPECT_TRUE(server.Finished()) << server.Failure();
        EXPECT_EQ(group.highWater, c.newHighWater);
        EXPECT_EQ(Unread(group), c.newUnread);
        EXPECT_TRUE(session->articles.Empty());
        // A fresh session forgets the group, its unread set and the answer to the overview
        // question. The next script needs that, since it expects LIST OVERVIEW.FMT once more on
        // the same connection object.
        session = std::make_unique<NewsSession>(&connection);
    }
}

TEST_F(ScanFakeTest, ARefusedGroupOrFieldIsShownAndTheScanGoesOn) {
    {
        ScriptedLineServer server({Greeting(), NoOverview(), NoOverviewReply(),
                                   Expect("GROUP gone.group"),
                                   Send("411 No such group gone.group")});
        Connect(server);
        NewsGroup& group = CurrentGroup("gone.group", 7);
        ScanGroup(*session);
        EXPECT_TRUE(Shown("411 No such group gone.group"));
        // A refusal says nothing about the group's articles, so the mark must stay. Moving it
        // would lose unread articles if the group came back.
        EXPECT_EQ(group.highWater, 7);
        EXPECT_TRUE(session->articles.Empty());
        EXPECT_TRUE(session->modified);
    }
    session = std::make_unique<NewsSession>(&connection);
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP g"),
                                Send("211 2 1 2 g")};
    // All five requests are out before any refusal arrives, so five replies have to be read. The
    // refused FROM and DATE each use up one line without a list, and LINES must still be paired
    // with the third reply.
    ExpectBatch(script, "1-2");
    Respond(script, "221 ok", {"1 one", "2 two"});
    Respond(script, "500 What?");
    Respond(script, "221 ok", {"1 10", "2 20"});
    Respond(script, "502 no permission");
    Respond(script, "221 ok", {});
    ScriptedLineServer server(script);
    Connect(server);
    CurrentGroup("g");
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    ASSERT_EQ(session->articles.Count(), 2u);
    // Proves the pairing held after the refused FROM: had the scan looked for a list behind "500
    // What?", the LINES values would have been taken for something else.
    EXPECT_EQ(session->articles.At(1)->lines(), "20");
    EXPECT_EQ(session->articles.At(1)->from(), "");
    EXPECT_TRUE(Shown("500 What?"));
    EXPECT_TRUE(Shown("502 no permission"));
}

TEST_F(ScanFakeTest, ATimeOutInAListReturnsAtOnceKeepingWhatWasListed) {
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP g"),
                                Send("211 3 1 3 g")};
    ExpectBatch(script, "1-3");
    script.push_back(Send("221 ok"));
    script.push_back(Send("1 one"));
    script.push_back(Send("2 two"));  // and then nothing
    ScriptedLineServer server(script);
    Connect(server);
    NewsGroup& group = CurrentGroup("g");
    ScanGroup(*session);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"one", "two"}));
    // What was listed before the silence is kept and counted as unread, but the chunk did not come
    // to its end. The mark therefore stays at 0, and the next scan asks for the same range again
    // instead of skipping article 3.
    EXPECT_EQ(Unread(group), "1-2");
    EXPECT_EQ(group.highWater, 0);
    // A scan that runs to its end clears the status line. Here it returns straight from the list,
    // so the scanning message is still the last one set.
    EXPECT_EQ(status.back(), kScanningStatus);
}

// After the first chunk the requests of the later chunks go out together: the server answers
// only once it has them all, so a client that waited for each chunk's replies would stall.
TEST_F(ScanFakeTest, BatchSendsTheLaterChunksAheadOfTheirReplies) {
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP g"),
                                Send("211 35 1 35 g")};
    // The first chunk is scripted complete, requests and replies, before any later request is
    // expected.
    BatchChunk(script, {"1-10", {"1 one"}, {"1 Ann"}, {}, {}, {}});
    // Puts fifteen requests, three chunks of five fields, in front of the next reply.
    for (const char* range : {"11-20", "21-30", "31-35"}) ExpectBatch(script, range);
    // Replies come back in the order of the requests and are paired by that order alone. The first
    // five belong to 11-20, the next five to 21-30 and the last five to 31-35.
    ChunkReplies(script, {"11-20", {"11 eleven"}, {"11 Bob"}, {}, {}, {}});
    ChunkReplies(script, {"21-30", {"21 twenty-one"}, {}, {}, {}, {}});
    ChunkReplies(script, {"31-35", {"35 thirty-five"}, {}, {}, {}, {}});
    ScriptedLineServer server(script);
    Connect(server);
    NewsGroup& group = CurrentGroup("g");
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"one", "eleven", "twenty-one", "thirty-five"}));
    EXPECT_EQ(session->articles.At(1)->from(), "Bob");
    EXPECT_EQ(group.highWater, 35);
    // In step means that each request sent ahead had its reply read. A reply left over would be
    // taken as the answer to the next command on this connection.
    EXPECT_FALSE(connection.OutOfStep());
}

// Refusals that come while later chunks are on their way: a field refused is shown once and
// not asked again; a refused subject ends the scan after the replies on their way are read,
// with the connection still in step.
TEST_F(ScanFakeTest, ARefusalWhileChunksAreOnTheirWayIsShownOnce) {
    for (bool subject : {false, true}) {
        SCOPED_TRACE(subject ? "subject refused" : "date refused");
        std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP g"),
                                    Send("211 40 1 40 g")};
        BatchChunk(script, {"1-10", {"1 one"}, {}, {}, {}, {}});
        for (const char* range : {"11-20", "21-30", "31-40"}) ExpectBatch(script, range);
        // The three later chunks have all been requested by the time the first refusal arrives, so
        // the server answers all of them. In the date run it refuses three times, once per chunk,
        // yet the message may be shown only once. In the subject run only the first of the three
        // is refused.
        for (int chunk = 0; chunk < 3; ++chunk) {
            const bool refused = subject ? chunk == 0 : true;
            if (subject && chunk == 0) {
                Respond(script, "502 Permission denied");
            } else {
                Respond(script, "221 subject fields follow",
                        {std::to_string(11 + 10 * chunk) + " s"});
            }
            Respond(script, "221 fields follow");
            Respond(script, "221 fields follow");
            Respond(script, !subject && refused ? "503 No date here" : "221 fields follow");
            Respond(script, "221 fields follow");
        }
        ScriptedLineServer server(script);
        Connect(server);
        NewsGroup& group = CurrentGroup("g");
        status.clear();
        ScanGroup(*session);
        EXPECT_TRUE(server.Finished()) << server.Failure();
        EXPECT_FALSE(connection.OutOfStep());
        if (subject) {
            EXPECT_EQ(std::count(status.begin(), status.end(), "502 Permission denied"), 1);
            // The replies for 21-30 and 31-40 do list articles 21 and 31, but they are read only
            // to keep the connection in step. Making entries from them would need a mark beyond
            // 11-20, and that chunk was never listed.
            EXPECT_EQ(Subjects(), (std::vector<std::string>{"one"}));
            // The mark stays at the end of the last chunk that was listed completely, so the next
            // scan starts again at 11.
            EXPECT_EQ(group.highWater, 10);
            EXPECT_EQ(server.Received().find("XHDR SUBJECT 41"), std::string::npos);
        } else {
            EXPECT_EQ(std::count(status.begin(), status.end(), "503 No date here"), 1);
            // One entry from each of the four chunks: a refused date costs the date values and no
            // articles.
            EXPECT_EQ(Subjects().size(), 4u);
            EXPECT_EQ(group.highWater, 40);
        }
        session = std::make_unique<NewsSession>(&connection);
    }
}

TEST_F(ScanFakeTest, AServerThatHangsUpEndsTheScanAtTheNextReply) {
    for (bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batch" : "nobatch");
        GetSettings().batch = batch;
        std::vector<Step> script = {Greeting()};
        // The overview question belongs to batch mode only; without it the script would wait for a
        // request that does not come.
        if (batch) script.insert(script.end(), {NoOverview(), NoOverviewReply()});
        // The group has 1000 articles, a hundred chunks, but the server closes after the first
        // subject request. The scan has to notice the closed connection at the first missing reply
        // and give up the rest.
        script.insert(script.end(), {Expect("GROUP g"), Send("211 1000 1 1000 g"),
                                     Expect("XHDR SUBJECT 1-10"), fakes::Close()});
        ScriptedLineServer server(script);
        Connect(server);
        NewsGroup& group = CurrentGroup("g");
        status.clear();
        ScanGroup(*session);
        // Not a hundred chunks of time-outs, each shown for 2 seconds.
        EXPECT_EQ(std::count(status.begin(), status.end(), "599 Command time out"), 1);
        EXPECT_EQ(group.highWater, 0);
        session = std::make_unique<NewsSession>(&connection);
    }
}

// Cancel reaches the scan in the middle of a chunk: it ends at once rather than after the
// chunk (a server may send a chunk without end), keeps what it listed, leaves the mark for
// the next scan to go on from, and gives up the connection that is now out of step.
TEST_F(ScanFakeTest, CancelEndsTheScanAtOnceKeepingWhatWasListed) {
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP g"),
                                Send("211 30 1 30 g")};
    BatchChunk(script, {"1-10", {"1 one", "2 two", "10 ten"}, {}, {}, {}, {}});
    ScriptedLineServer server(script);
    Connect(server);
    NewsGroup& group = CurrentGroup("g");
    // The hook turns true as soon as one entry exists, which is while the subject list is still
    // being read. That is why "2 two" and "10 ten" do not become entries although the server sends
    // them.
    SetCancelHook([this] { return session->articles.Count() >= 1; });
    ScanGroup(*session);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"one"}));
    EXPECT_EQ(group.highWater, 0);
    EXPECT_EQ(Unread(group), "1");
    // The rest of the subject list and four more responses are still to come on this connection.
    // Any new command would read them as its answer, so the connection may not be used further.
    EXPECT_TRUE(connection.OutOfStep());
    EXPECT_EQ(server.Received().find("XHDR SUBJECT 11-20"), std::string::npos);
}

TEST_F(ScanFakeTest, ACancelledRescanNeverLowersTheMark) {
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP g"),
                                Send("211 120 1 120 g")};
    BatchChunk(script, {"5-14", {"5 five", "6 six"}, {}, {}, {}, {}});
    ScriptedLineServer server(script);
    Connect(server);
    NewsGroup& group = CurrentGroup("g", 100);
    // Unread articles below the mark make this a rescan: it starts at 5, not at 101, and so works
    // far below the mark of 100.
    group.unread.IncludeRange(5, 8);
    SetCancelHook([this] { return session->articles.Count() >= 1; });
    ScanGroup(*session);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"five"}));
    // The scan had only got to 5 when it was cancelled. Moving the mark down to there would turn
    // everything from 9 to 100, read long ago, back into new articles.
    EXPECT_EQ(group.highWater, 100);
    EXPECT_TRUE(group.IsRead(50));
    // Articles 6 to 8 were not listed before the cancel, but they must stay unread; only a chunk
    // that was read to its end may say that a number is gone.
    EXPECT_EQ(Unread(group), "5-8");
}

TEST_F(ScanFakeTest, AFullIndexStopsAtTheArticleAndTheNextScanGoesOnThere) {
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP g"),
                                Send("211 25 1 25 g")};
    BatchChunk(script, {"1-10",
                        {"1 a", "2 b", "3 c", "4 d", "5 e", "6 f"},
                        {"1 A", "2 B", "3 C", "4 D", "5 E"},
                        {},
                        {},
                        {}});
    ScriptedLineServer server(script);
    Connect(server);
    NewsGroup& group = CurrentGroup("g");
    // Leaves room for three of the six subjects in the chunk.
    session->limits.articles = 3;
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"a", "b", "c"}));
    // A full index does not end the reading of the chunk: all five responses are taken to their
    // end, and the entries that did fit still get their fields. The From lines for 4 and 5 have no
    // entry and are dropped.
    EXPECT_EQ(session->articles.At(2)->from(), "C");
    // The mark stops at the last article that got an entry and not at 10, the end of the chunk.
    // The next scan thus begins at 4, and "d", "e" and "f" are not lost.
    EXPECT_EQ(group.highWater, 3);
    EXPECT_EQ(Unread(group), "1-3");
    EXPECT_EQ(status.back(), "");
    EXPECT_EQ(server.Received().find("XHDR SUBJECT 11-20"), std::string::npos);
}

TEST_F(ScanFakeTest, JunkLinesDoNotStopTheScan) {
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP g"),
                                Send("211 3 1 3 g")};
    // The nul needs the string's length of 10, since a plain literal would end at it. 99999999999
    // is larger than an int32_t can hold, and so are 300 digits of 3. The empty line and "x no
    // number" have no number at all. In the Xref only g:2 is a usable pair of group and number.
    BatchChunk(script, {"1-3",
                        {"", "x no number", std::string("2 nul\0byte", 10), "99999999999 huge",
                         std::string(300, '3')},
                        {"junk", "-"},
                        {},
                        {},
                        {"2 host g:2 bad g:x :5 h:-1"}});
    ScriptedLineServer server(script);
    Connect(server);
    CurrentGroup("g");
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    // Only the one line that names an article of the request makes an entry.
    ASSERT_EQ(session->articles.Count(), 1u);
    // Control characters of a subject show as blanks.
    EXPECT_EQ(session->articles.At(0)->subject(), "nul byte");
    // The entry carries the odd Xref, so marking it also checks that the bad pairs are passed over
    // and that g:2 is still found and marked in the current group.
    MarkArticle(*session, 0, true);
    EXPECT_EQ(session->currentGroup->highWater, 3);
    EXPECT_TRUE(session->currentGroup->IsRead(2));
}

TEST_F(ScanFakeTest, ACrossPostReadBeforeItsOtherGroupWasOpenedStaysRead) {
    // Two subscribed groups, the second never opened: its article numbers are far beyond
    // any span above a mark of 0, and reading the cross-post still marks it there, through
    // NEWS.INI and that group's first scan.
    WriteWholeFile(Path("NEWS.INI"), "misc.a Y 0\r\nmisc.b Y 0\r\n");
    // Both groups come from the file with a mark of 0 and nothing unread, which is how a group
    // looks that was never opened.
    ReadGroupFile(*session, Path("NEWS.INI"));
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP misc.a"),
                                Send("211 2 1 2 misc.a")};
    BatchChunk(script, {"1-2",
                        {"1 Crossed", "2 Alone"},
                        {},
                        {},
                        {},
                        {"1 news.example.test misc.a:1 misc.b:3000000"}});
    // A new session on the same connection asks again.
    script.push_back(NoOverview());
    script.push_back(NoOverviewReply());
    script.push_back(Expect("GROUP misc.b"));
    script.push_back(Send("211 4 2999998 3000001 misc.b"));
    BatchChunk(script, {"2999998-3000001",
                        {"2999998 Older", "2999999 Old", "3000000 Crossed", "3000001 Newer"},
                        {},
                        {},
                        {},
                        {}});
    ScriptedLineServer server(script);
    Connect(server);
    SelectGroup(*session, 0);
    ScanGroup(*session);
    ASSERT_EQ(Subjects(), (std::vector<std::string>{"Crossed", "Alone"}));
    // Marks article 1 in misc.a and, through the Xref, 3000000 in misc.b, although misc.b has not
    // been scanned.
    MarkArticle(*session, 0, true);
    const NewsGroup& b = *session->allGroups.Find("misc.b");
    EXPECT_TRUE(session->allGroups.Find("misc.a")->IsRead(1));
    EXPECT_TRUE(b.IsRead(3000000));
    EXPECT_FALSE(b.IsRead(2999999)) << "the numbers passed over stay unread";
    // The numbers below the new mark are held as one run, not number by number. Storing 2999999
    // unread articles in blocks would cost memory for a range the server may not even have.
    EXPECT_LE(b.unread.Blocks().size(), 1u);
    ASSERT_TRUE(SaveGroupFile(*session, Path("NEWS.INI")));
    // After the name and the Y come the mark and the unread numbers. In misc.a article 2 is still
    // unread below the mark of 2; in misc.b the whole run under 3000000 is written as one range.
    EXPECT_EQ(ReadWholeFile(Path("NEWS.INI")), "misc.a Y 2 2\r\nmisc.b Y 3000000 1-2999999\r\n");

    // The second half knows only what was saved in NEWS.INI, so it shows that the read state of
    // the cross-post survives a restart.
    session = std::make_unique<NewsSession>(&connection);
    ReadGroupFile(*session, Path("NEWS.INI"));
    SelectGroup(*session, 1);
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    // The run 1-2999999 is cut at the server's first article, 2999998, which leaves two old
    // articles, and 3000001 is new above the mark. "Crossed" is in the server's list but gets no
    // entry, because it was marked read from misc.a.
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Older", "Old", "Newer"}));
    const NewsGroup& scanned = *session->currentGroup;
    EXPECT_EQ(scanned.highWater, 3000001);
    EXPECT_EQ(Unread(scanned), "2999998-2999999 3000001");
}

TEST_F(ScanFakeTest, ABogusNumberInAGroupNeverOpenedCostsOnlyThatGroupsRange) {
    // The bogus mark leaves one run up to it; the group's first scan cuts it to the server's
    // range and lists every article there.
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP misc.b"),
                                Send("211 3 1 3 misc.b")};
    BatchChunk(script, {"1-3", {"1 One", "2 Two", "3 Three"}, {}, {}, {}, {}});
    ScriptedLineServer server(script);
    Connect(server);
    NewsGroup& b = CurrentGroup("misc.b");
    // Makes misc.a the current group. The reference to misc.b stays good, as the session goes on
    // owning that group.
    CurrentGroup("misc.a", 10);
    auto entry = std::make_unique<ArticleInfo>();
    entry->number = 5;
    entry->SetXref("h misc.a:5 misc.b:2147483647");
    session->articles.Insert(std::move(entry));
    MarkArticle(*session, 0, true);
    // With no mark to compare against, the number is taken as it is, even at the top of int32_t.
    // The numbers below it are one run and no blocks, so it costs no memory.
    EXPECT_EQ(b.highWater, 2147483647);
    EXPECT_TRUE(b.unread.Blocks().empty());
    SelectGroup(*session, session->subscribedGroups.IndexOf(&b));
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"One", "Two", "Three"}));
    // The mark is above the server's last article, so it comes down to 3. The run is cut to 1-3,
    // which makes all three articles unread and has them listed.
    EXPECT_EQ(b.highWater, 3);
    EXPECT_EQ(Unread(b), "1-3");
}

class IndexTest : public testing::NewsFixture {
protected:
    // Adds an entry the way a scan would, with the subject set before Insert, because the subject
    // decides the place in the thread order. The returned reference points into the session's
    // index and is good only as long as the entry is in there; its position need not be the last
    // one.
    ArticleInfo& Add(int32_t number, const std::string& subject) {
        auto entry = std::make_unique<ArticleInfo>();
        entry->number = number;
        entry->SetSubject(subject);
        // Taken before the move, since the unique_ptr is empty once Insert has the entry.
        ArticleInfo* raw = entry.get();
        session->articles.Insert(std::move(entry));
        return *raw;
    }
};

TEST_F(IndexTest, ThreadOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> arriving;
        std::vector<std::string> order;
    };
    // The first case shows the insertion: "Re: Gears" goes behind "Gears", then "Re: Re: Gears"
    // goes directly behind "Gears" as well and pushes the first reply down. The prefix counts in
    // any case and without a blank after the colon. The rest of the subject must match whole, so
    // "Re: Gear" does not join "Re: Gears".
    const std::vector<Case> cases = {
        {"replies in reverse order behind the first match",
         {"Gears", "Re: Gears", "Re: Re: Gears", "Other"},
         {"Gears", "Re: Re: Gears", "Re: Gears", "Other"}},
        {"any case of RE:", {"Gears", "re: gears", "RE:Gears"}, {"Gears", "RE:Gears", "re: gears"}},
        {"a leading blank or another prefix is no reply",
         {"Gears", " Re: Gears", "Fwd: Gears"},
         {"Gears", " Re: Gears", "Fwd: Gears"}},
        {"a part of a subject is another thread",
         {"Re: Gears", "Other", "Re: Gear"},
         {"Re: Gears", "Other", "Re: Gear"}},
        {"a reply without its original goes to the end",
         {"A", "Re: B", "Re: B"},
         {"A", "Re: B", "Re: B"}},
        {"an empty reply subject matches nothing", {"A", "Re:", "B"}, {"A", "Re:", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session->articles.Clear();
        int32_t n = 1;
        for (const std::string& subject : c.arriving) Add(n++, subject);
        std::vector<std::string> order;
        for (std::size_t i = 0; i < session->articles.Count(); ++i)
            order.emplace_back(session->articles.At(i)->subject());
        EXPECT_EQ(order, c.order);
    }
}

// The depth tells the list how far to indent an article under the start of its thread.
TEST_F(IndexTest, DepthFollowsTheThreadOrder) {
    struct Entry {
        const char* subject;
        const char* id;
        const char* references;
    };
    struct Case {
        const char* what;
        std::vector<Entry> arriving;
        std::vector<std::pair<std::string, int32_t>> order;  // subject, depth
    };
    // In the second case C names both <a> and <b> and hangs under B at depth 2, while D names only
    // <a> and comes back to depth 1. In the third, "deep" refers to an article that is itself a
    // reply by subject at depth 1, so the two kinds of link add up to 2.
    const std::vector<Case> cases = {
        {"a reply by subject is one down, another thread none",
         {{"Gears", "", ""}, {"Re: Gears", "", ""}, {"Other", "", ""}},
         {{"Gears", 0}, {"Re: Gears", 1}, {"Other", 0}}},
        {"References nest as deep as they go",
         {{"A", "<a>", ""}, {"B", "<b>", "<a>"}, {"C", "<c>", "<a> <b>"}, {"D", "<d>", "<a>"}},
         {{"A", 0}, {"B", 1}, {"C", 2}, {"D", 1}}},
        {"a reply by References to a reply by subject",
         {{"Gears", "<g>", ""}, {"Re: Gears", "<r>", ""}, {"deep", "<x>", "<r>"}},
         {{"Gears", 0}, {"Re: Gears", 1}, {"deep", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session->articles.Clear();
        int32_t n = 1;
        for (const Entry& e : c.arriving) {
            ArticleInfo& info = Add(n++, e.subject);
            // The id and References are set after the entry is in the index, so the depths read
            // below cannot rest on what the entry held when it was inserted.
            info.SetMessageId(e.id);
            info.SetReferences(e.references);
        }
        std::vector<std::pair<std::string, int32_t>> order;
        for (std::size_t i = 0; i < session->articles.Count(); ++i)
            order.emplace_back(session->articles.At(i)->subject(), session->articles.Depth(i));
        EXPECT_EQ(order, c.order);
    }
    // Taking an entry out keeps the depths of the others beside them.
    session->articles.RemoveAt(1);
    EXPECT_EQ(session->articles.At(1)->subject(), "deep");
    // The index still holds the last case. With "Re: Gears" gone, "deep" moves from index 2 to 1
    // and keeps its depth of 2, although the article it refers to is no longer there.
    EXPECT_EQ(session->articles.Depth(1), 2);
}

TEST_F(IndexTest, MarkArticleMarksEveryCrossPost) {
    NewsGroup& current = CurrentGroup("comp.c", 0);
    auto a = std::make_unique<NewsGroup>();
    a->name = "comp.a";
    NewsGroup& groupA = *a;
    session->allGroups.Insert(std::move(a));
    // Only comp.a is a group the session knows. comp.b is not among its groups and "nonsense" has
    // no number, so both must be passed over without harm to the first pair.
    Add(3, "cross-posted").SetXref("host comp.a:12 comp.b:7 nonsense");
    Add(4, "local");
    session->modified = false;
    MarkArticle(*session, 0, true);
    EXPECT_TRUE(session->modified);
    EXPECT_EQ(groupA.highWater, 12);
    EXPECT_TRUE(groupA.IsRead(12));
    // Reading 12 moves the mark over the numbers before it, but they were not read. They go into
    // the unread set instead.
    EXPECT_FALSE(groupA.IsRead(11));
    EXPECT_EQ(current.highWater, 0) << "the current group is marked only through its Xref";

    // This entry has no Xref, so it is marked under its own number in the current group, whose
    // mark goes from 0 to 4.
    MarkArticle(*session, 1, true);
    EXPECT_TRUE(IsArticleRead(*session, 1));
    EXPECT_EQ(current.highWater, 4);
    MarkArticle(*session, 1, false);
    EXPECT_FALSE(IsArticleRead(*session, 1));
    // Only indexes 0 and 1 exist. Marking past the end does nothing, and asking about an index
    // outside the list, above or below, answers false.
    MarkArticle(*session, 7, true);
    EXPECT_FALSE(IsArticleRead(*session, 7));
    EXPECT_FALSE(IsArticleRead(*session, -1));
}

TEST_F(IndexTest, AnXrefNumberNoServerCouldHaveIsNotBelieved) {
    // One number from a broken or hostile server must not make an unread set cover two
    // billion numbers (some 300 MB of blocks).
    struct Case {
        const char* what;
        std::string xref;
        int32_t currentMark, otherMark;
    };
    // The furthest number still believed in another group: its mark of 50 plus 1048576 gives
    // 1048626, and 1048627 is refused.
    const int32_t farButFine = 50 + (1 << 20);
    // The bounds differ by group. In the current group nothing above the article the scan listed
    // is believed, so 150 is refused and 101 taken. Another group may be ahead by as much as the
    // limit above its own mark. The last case shows that each pair is judged alone: a refused one
    // does not stop the one after it.
    const Case cases[] = {
        {"the largest number in another group", "h comp.a:2147483647", 100, 50},
        {"the largest number in the current group", "h comp.c:2147483647", 100, 50},
        {"above the article the scan listed", "h comp.c:150", 100, 50},
        {"the listed article itself", "h comp.c:101", 101, 50},
        {"a million articles on in another group", "h comp.a:" + std::to_string(farButFine), 100,
         farButFine},
        {"one more than that", "h comp.a:" + std::to_string(farButFine + 1), 100, 50},
        {"both groups, one of them believed", "h comp.a:2147483647 comp.c:101", 101, 50},
    };
    NewsGroup& current = CurrentGroup("comp.c", 100);
    auto a = std::make_unique<NewsGroup>();
    a->name = "comp.a";
    NewsGroup& other = *a;
    session->allGroups.Insert(std::move(a));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both groups outlive the cases, so their marks and unread sets are put back each time;
        // otherwise a believed number would become the bound for the next case.
        current.highWater = 100;
        current.unread.Clear();
        current.unread.Include(101);  // as the scan leaves a listed article
        other.highWater = 50;
        other.unread.Clear();
        session->articles.Clear();
        Add(101, "listed").SetXref(c.xref);
        MarkArticle(*session, 0, true);
        EXPECT_EQ(current.highWater, c.currentMark);
        EXPECT_EQ(other.highWater, c.otherMark);
        EXPECT_LE(other.unread.Blocks().size(), 4097u);
        // Article 101 becomes read only when the Xref names it in the current group. In the other
        // cases it stays unread, even where the other group was marked.
        EXPECT_EQ(current.IsRead(101), c.currentMark == 101);
        EXPECT_EQ(other.unread.IsEmpty(), c.otherMark == 50);
        if (c.otherMark != 50) {
            EXPECT_TRUE(other.IsRead(c.otherMark));
            EXPECT_FALSE(other.IsRead(c.otherMark - 1)) << "the articles passed over stay unread";
        }
    }
}

TEST_F(IndexTest, AGroupWithoutAMarkTakesAnyCrossPostButNoBogusSpread) {
    // A group never opened has no mark to bound a number by: any number is taken, as one
    // run below it. A later number far down that run would move the run into blocks, and
    // is not believed; one near its top is.
    struct Mark {
        const char* what;
        int32_t number;
        bool marked;
    };
    // The order of these matters, because the group is not reset between them. The first number
    // becomes the mark, and the other two are judged by their distance below it: 5 is over two
    // billion down and refused, while 2146435071 is exactly 1048576 down and accepted.
    const Mark marks[] = {
        {"the largest number", 2147483647, true},
        {"far below it", 5, false},
        {"a million below it", 2147483647 - (1 << 20), true},
    };
    CurrentGroup("comp.c", 100);
    auto a = std::make_unique<NewsGroup>();
    a->name = "comp.a";
    NewsGroup& other = *a;
    session->allGroups.Insert(std::move(a));
    for (const Mark& mark : marks) {
        SCOPED_TRACE(mark.what);
        session->articles.Clear();
        Add(101, "listed").SetXref("h comp.a:" + std::to_string(mark.number));
        MarkArticle(*session, 0, true);
        // Numbers below the mark can be marked read or refused, but neither moves the mark.
        EXPECT_EQ(other.highWater, 2147483647);
        EXPECT_EQ(other.IsRead(mark.number), mark.marked);
        EXPECT_LE(other.unread.Blocks().size(), 4097u);
    }
    EXPECT_FALSE(other.IsRead(2147483646));
    EXPECT_FALSE(other.IsRead(1));
}

TEST_F(IndexTest, ArticleLineFormats) {
    NewsGroup& group = CurrentGroup("g", 10);
    group.unread.Include(11);  // as the scan leaves a listed article
    ArticleInfo& entry = Add(5, "The subject");
    entry.SetFrom(std::string(40, 'f'));
    entry.SetLines("123");
    Add(11, "Unread one");
    struct Case {
        int32_t index, format;
        std::size_t maximum;
        std::string line;
    };
    // Holds 31 letters: in format 3, with a width of 30, the author is cut one past the width.
    const std::string f30 = std::string(31, 'f');
    // Article 5 is below the mark and shows "*"; 11 is in the unread set and shows a blank. Format
    // 4 takes the digits of the line count off the author's width, so 30 less the three of "123"
    // leaves 27. Missing author or lines leave their tabs in place, so the columns hold, but in
    // format 2 the bracket is left out. Formats 0 and 5 and index 2 do not exist and give an empty
    // line.
    const Case cases[] = {
        {0, 1, 255, "5*The subject"},
        {0, 2, 255, "*The subject (123 lines)"},
        {1, 2, 255, " Unread one"},
        {0, 3, 255, f30 + "\t*The subject"},
        {0, 4, 255, std::string(27, 'f') + "\t123\t*The subject"},
        {1, 4, 255, "\t\t Unread one"},
        {0, 5, 255, ""},
        {0, 0, 255, ""},
        {0, 1, 4, "5*Th"},
        {2, 1, 255, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(ArticleLine(*session, c.index, c.format, c.maximum, 30), c.line);
    }
    // The width of 2 is less than the three digits of the line count. The author then disappears
    // entirely; the width left over must not go below zero.
    EXPECT_EQ(ArticleLine(*session, 0, 4, 255, 2), "\t123\t*The subject");
    // Index -1 selects no group, and the line that was "5*The subject" before comes out empty.
    SelectGroup(*session, -1);
    EXPECT_EQ(ArticleLine(*session, 0, 1, 255, 30), "");
}

// A Greek name is two bytes a letter: a cut by bytes splits one, and the screen then reads
// the whole line (subject too) as Windows-1252.
TEST_F(IndexTest, ArticleLinesCutBetweenLetters) {
    CurrentGroup("g", 10);
    std::string greek;
    for (int i = 0; i < 20; ++i) greek += "\xce\xb1";  // 40 bytes of alpha
    const std::string subject = "\xce\x93\xce\xb5\xce\xb9\xce\xac";
    ArticleInfo& entry = Add(5, subject);
    entry.SetFrom(greek);
    entry.SetLines("12");
    struct Case {
        const char* name;
        int32_t format;
        std::size_t maximum;
        int32_t authorWidth;
        std::string line;
    };
    // Format 3 would cut at 31 bytes, in the middle of the sixteenth letter, and goes back to 30,
    // which is fifteen letters. Format 4 takes the two digits of "12" off the width and gets 28
    // bytes, fourteen letters. In the last case the 6 bytes hold "5*" and two letters of the
    // subject.
    const Case cases[] = {
        {"author to an odd width", 3, 255, 30, greek.substr(0, 30) + "\t*" + subject},
        {"author less the lines", 4, 255, 30, greek.substr(0, 28) + "\t12\t*" + subject},
        {"whole line to an odd length", 1, 6, 30, "5*\xce\x93\xce\xb5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArticleLine(*session, 0, c.format, c.maximum, c.authorWidth), c.line) << c.name;
}

TEST_F(ScanFakeTest, EncodedSubjectsAndNamesAreDecodedForTheList) {
    std::vector<Step> script = {Greeting(), NoOverview(), NoOverviewReply(), Expect("GROUP g"),
                                Send("211 2 1 2 g")};
    BatchChunk(script, {"1-2",
                        {"1 =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=", "2 Re: =?ISO-8859-1?Q?Caf=E9?="},
                        {"1 =?UTF-8?B?zpHOu86tzr7Osc69zrTPgc6/z4I=?= <a@x>", "2 b@y (J\xfcrgen)"},
                        {},
                        {},
                        {}});
    ScriptedLineServer server(script);
    Connect(server);
    CurrentGroup("g");
    ScanGroup(*session);
    ASSERT_TRUE(server.Finished()) << server.Failure();
    ASSERT_EQ(session->articles.Count(), 2u);
    // The literal is split before the "e" because a hex escape takes every hex digit that follows,
    // and "\x9fe" would be read as one character. The "Re: " in front of the second encoded word
    // stays as plain text.
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Gr\xc3\xbc\xc3\x9f" "e", "Re: Caf\xc3\xa9"}));
    EXPECT_EQ(session->articles.At(0)->from(),
              "\xce\x91\xce\xbb\xce\xad\xce\xbe\xce\xb1\xce\xbd\xce\xb4\xcf\x81\xce\xbf\xcf\x82");
    // The From line holds a bare 0xFC, which is not valid UTF-8. It is read as a single-byte
    // character set and stored as the two bytes of the same letter.
    EXPECT_EQ(session->articles.At(1)->from(), "J\xc3\xbcrgen");
}

TEST_F(IndexTest, SelectArticleFollowsTheIndexAndClearsTheText) {
    CurrentGroup("g");
    Add(1, "a");
    Add(2, "b");
    // Stands for the text of an article shown earlier, which must not stay beside the newly
    // selected one.
    session->articleText.AddTextLine("old");
    SelectArticle(*session, 1);
    EXPECT_EQ(session->currentArticle->number, 2);
    EXPECT_EQ(session->currentArticleIndex, 1);
    EXPECT_TRUE(session->articleText.lines.Empty());
    // One past the last entry selects nothing: the pointer becomes null and the index -1 together,
    // so the two cannot disagree.
    SelectArticle(*session, 2);
    EXPECT_EQ(session->currentArticle, nullptr);
    EXPECT_EQ(session->currentArticleIndex, -1);
}

}  // namespace
}  // namespace norvane
