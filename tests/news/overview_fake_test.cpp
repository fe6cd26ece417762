// The overview scan: the line and format parsers, and the scan against the scripted line
// server (the pipelined ranges, refusals, a cut reply, Cancel between ranges).
#include <gtest/gtest.h>

#include <algorithm>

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

// The fields that follow the article number on each line. "Xref:full" says the server sends the
// header with its name in front; without ":full" the scan gets Xref another way.
const std::vector<std::string> kStandardFormat = {
    "Subject:", "From:", "Date:", "Message-ID:", "References:", ":bytes", ":lines", "Xref:full"};

// Each row is parsed with its own format. The article number is not part of the format: it comes
// first on every line, and when it is not acceptable the whole result stays empty with number 0,
// so the subject "S" of the bad rows must not come through.
TEST(OverviewLineTest, FieldsGoByTheFormatOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> format;
        std::string line;
        OverviewLine want;
    };
    // Lists neither Message-ID nor References, so both stay empty whatever the line holds. Its
    // fifth field is skipped even though the text starts with "Xref: ", because the format has
    // plain "Xref:".
    const std::vector<std::string> reordered = {"From:", "Subject:", "Lines:", "Date:", "Xref:"};
    const Case cases[] = {
        {"every field",
         kStandardFormat,
         "12\tGears\tAnn <a@x>\tMon, 1 Jan 2024\t<m@x>\t<p@x> <q@x>\t1234\t23\tXref: h g:12 o:3",
         {12, "Gears", "Ann <a@x>", "Mon, 1 Jan 2024", "<m@x>", "<p@x> <q@x>", "23", "h g:12 o:3"}},
        {"fields missing at the end stay empty",
         kStandardFormat,
         "7\tShort\tB <b@x>",
         {7, "Short", "B <b@x>", "", "", "", "", ""}},
        {"extra fields are ignored",
         kStandardFormat,
         "8\tS\tF\tD\t<m>\t\t1\t2\tXref: h g:8\tX-Extra: y\tmore",
         {8, "S", "F", "D", "<m>", "", "2", "h g:8"}},
        {"empty fields between tabs",
         kStandardFormat,
         "9\t\t\t\t\t\t\t\t",
         {9, "", "", "", "", "", "", ""}},
        {"an Xref field without its name is no Xref",
         kStandardFormat,
         "10\tS\tF\tD\t<m>\t\t1\t2\th g:10",
         {10, "S", "F", "D", "<m>", "", "2", ""}},
        {"another order; an Xref the format does not call full is not taken",
         reordered,
         "11\tF\tS\t5\tD\tXref: h g:11",
         {11, "S", "F", "D", "", "", "5", ""}},
        {"a tab before the number", kStandardFormat, "\t12\tS", {0, "", "", "", "", "", "", ""}},
        {"no number", kStandardFormat, "x\tS", {0, "", "", "", "", "", "", ""}},
        {"a number too large", kStandardFormat, "99999999999\tS", {0, "", "", "", "", "", "", ""}},
        {"zero", kStandardFormat, "0\tS", {0, "", "", "", "", "", "", ""}},
        {"blank after the number", kStandardFormat, "12 \tS", {0, "", "", "", "", "", "", ""}},
        {"a number alone", kStandardFormat, "13", {13, "", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OverviewLine got = ParseOverviewLine(c.line, ParseOverviewFormat(c.format));
        EXPECT_EQ(got.number, c.want.number);
        EXPECT_EQ(got.subject, c.want.subject);
        EXPECT_EQ(got.from, c.want.from);
        EXPECT_EQ(got.date, c.want.date);
        EXPECT_EQ(got.messageId, c.want.messageId);
        EXPECT_EQ(got.references, c.want.references);
        EXPECT_EQ(got.lines, c.want.lines);
        EXPECT_EQ(got.xref, c.want.xref);
    }
}

// HasXref holds only for the ":full" form, whose case does not matter; a plain "Xref:" counts as a
// format without it.
TEST(OverviewLineTest, TheFormatNamesItsFields) {
    EXPECT_TRUE(ParseOverviewFormat(kStandardFormat).HasXref());
    EXPECT_TRUE(ParseOverviewFormat({" subject: ", "XREF:FULL"}).HasXref());
    EXPECT_FALSE(ParseOverviewFormat({"Subject:", "Xref:"}).HasXref());
    EXPECT_FALSE(ParseOverviewFormat({"From:", "Date:"}).HasSubject());
}

// A multi-line response: its status line, its lines and the closing ".".
void Respond(std::vector<Step>& script, const std::string& status,
             const std::vector<std::string>& lines = {}) {
    // A status that does not start with 2 goes out alone. A "." after a 423 would be one line too
    // many, and the client would take it for the start of the next reply.
    script.push_back(Send(status));
    if (status.compare(0, 1, "2") != 0) return;
    for (const std::string& line : lines) script.push_back(Send(line));
    script.push_back(Send("."));
}

// For scripts where the question is answered before GROUP is expected. The first scan test spells
// its steps out instead, because there both commands have to arrive before either answer.
void OverviewFormatAnswer(std::vector<Step>& script, const std::vector<std::string>& format) {
    script.push_back(Expect("LIST OVERVIEW.FMT"));
    Respond(script, "215 Order of fields in overview database", format);
}

// Builds a line in the order of kStandardFormat, with empty references, 100 bytes and n % 50 as
// the line count: article 11 has "11" lines and article 2000 has "0". Without an xref the line
// ends at the line count.
std::string Line(int32_t n, const std::string& subject, const std::string& xref = "") {
    std::string line = std::to_string(n) + "\t" + subject + "\tAnn <a@x>\td" + std::to_string(n) +
                       "\t<" + std::to_string(n) + "@x>\t\t100\t" + std::to_string(n % 50);
    if (!xref.empty()) line += "\tXref: " + xref;
    return line;
}

// The request for the range of 2,000 articles counted from 0, from article 1 on.
std::string Xover(int range) {
    // Range 0 is 1-2000 and range 3 is 6001-8000. The end is not cut to the last article, so this
    // fits only groups that start at 1 and fill their last range.
    return "XOVER " + std::to_string(range * 2000 + 1) + "-" + std::to_string(range * 2000 + 2000);
}

class OverviewFakeTest : public testing::NewsFixture {};

// The group has read up to 20 except for 11 and 12, so the scan starts at 11 and not at 21. Ranges
// hold 2,000 numbers, hence 11-2010 and 2011-4010, and the last one is cut to the group's end at
// 5000.
TEST_F(OverviewFakeTest, RangesGoOutTogetherAndFillTheEntries) {
    // The format question and GROUP in one write: the server answers after both arrived.
    std::vector<Step> script = {Greeting(), Expect("LIST OVERVIEW.FMT"), Expect("GROUP g")};
    Respond(script, "215 Order of fields in overview database", kStandardFormat);
    script.push_back(Send("211 5000 1 5000 g"));
    // The server answers only after every range has arrived: a client that waited for each
    // reply would stall here.
    for (const char* range : {"XOVER 11-2010", "XOVER 2011-4010", "XOVER 4011-5000"})
        script.push_back(Expect(range));
    // Three of these lines must leave no entry: 15 is below the mark of 20 and not unread, 9000
    // lies outside the range asked for, and "junk" has no number. 2000 is above the mark and so
    // counts as new.
    Respond(script, "224 Overview follows",
            {Line(11, "Gears", "h g:11 o:4"), Line(12, "Re: Gears"), Line(15, "read"),
             Line(9000, "outside"), "junk", Line(2000, "Other")});
    // A 423 in the middle means an empty range, not a refusal: the third reply is still taken and
    // the mark still reaches 5000.
    Respond(script, "423 No articles in that range");
    Respond(script, "224 Overview follows", {Line(4011, "Last"), Line(5000, "End")});
    ScriptedLineServer server(script);
    Connect(server);
    NewsGroup& group = CurrentGroup("g", 20);  // 15 is read
    group.unread.Include(11);
    group.unread.Include(12);
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    // The three commands must stand next to each other in what the server got, with nothing sent
    // in between.
    EXPECT_NE(server.Received().find("XOVER 11-2010\r\nXOVER 2011-4010\r\nXOVER 4011-5000\r\n"),
              std::string::npos);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Gears", "Re: Gears", "Other", "Last", "End"}));
    const ArticleInfo& first = *session->articles.At(0);
    EXPECT_EQ(first.number, 11);
    EXPECT_EQ(first.from(), "Ann");
    EXPECT_EQ(first.date(), "d11");
    EXPECT_EQ(first.lines(), "11");
    EXPECT_EQ(first.xref(), "h g:11 o:4");
    EXPECT_EQ(first.messageId(), "<11@x>");
    // 2000 % 50 is 0, and a line count of zero is kept as the text "0", not as an empty field.
    EXPECT_EQ(session->articles.At(2)->lines(), "0");
    EXPECT_EQ(session->articles.At(1)->xref(), "");
    EXPECT_EQ(group.highWater, 5000);
    EXPECT_EQ(Unread(group), "11-12 2000 4011 5000");
    EXPECT_EQ(status.back(), "");
}

// With OVER listed the scan sends OVER in place of XOVER. With HDR but no OVER it goes straight to
// XHDR and does not even ask for the overview format.
TEST_F(OverviewFakeTest, ListedCapabilitiesDecideBetweenOverAndXhdr) {
    {
        std::vector<Step> script = {Greeting()};
        OverviewFormatAnswer(script, kStandardFormat);
        script.push_back(Expect("GROUP g"));
        script.push_back(Send("211 2 1 2 g"));
        script.push_back(Expect("OVER 1-2"));
        Respond(script, "224 Overview follows", {Line(1, "one"), Line(2, "two")});
        // The second scan on the connection does not ask for the format again.
        script.push_back(Expect("GROUP g"));
        script.push_back(Send("211 3 1 3 g"));
        script.push_back(Expect("OVER 1-3"));  // the unread articles are listed again
        // Article 2 is gone from this listing but stays unread: the check below wants 1-3. A scan
        // adds new numbers and does not drop the ones it fails to find.
        Respond(script, "224 Overview follows", {Line(1, "one"), Line(3, "three")});
        ScriptedLineServer server(script);
        Connect(server);
        // Set by hand after connecting, so the script needs no CAPABILITIES exchange.
        session->capabilities = {"VERSION 2", "READER", "OVER MSGID"};
        NewsGroup& group = CurrentGroup("g");
        ScanGroup(*session);
        EXPECT_EQ(Subjects(), (std::vector<std::string>{"one", "two"}));
        ScanGroup(*session);
        EXPECT_TRUE(server.Finished()) << server.Failure();
        EXPECT_EQ(Unread(group), "1-3");
    }
    // The second half starts with a session that has no groups or articles from the first, while
    // the connection object is used again for another server.
    session = std::make_unique<NewsSession>(&connection);
    std::vector<Step> script = {Greeting(), Expect("GROUP g"), Send("211 1 1 1 g")};
    for (const char* field : {"SUBJECT", "FROM", "LINES", "DATE", "XREF"})
        script.push_back(Expect(std::string("XHDR ") + field + " 1-1"));
    Respond(script, "221 ok", {"1 one"});
    // Only SUBJECT has an item; FROM, LINES, DATE and XREF come back as empty lists. The article
    // is listed all the same.
    for (int i = 0; i < 4; ++i) Respond(script, "221 ok");
    ScriptedLineServer server(script);
    Connect(server);
    session->capabilities = {"VERSION 2", "READER", "HDR"};
    CurrentGroup("g");
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"one"}));
}

// The format has "Xref:" without ":full", so the overview lines cannot be relied on for it. Each
// XOVER is followed by an XHDR XREF for the same range, and the replies come back in the same
// alternating order.
TEST_F(OverviewFakeTest, AFormatWithoutAFullXrefAsksXhdrXrefWithEachRange) {
    std::vector<Step> script = {Greeting()};
    OverviewFormatAnswer(
        script,
        {"Subject:", "From:", "Date:", "Message-ID:", "References:", "Bytes:", "Lines:", "Xref:"});
    script.push_back(Expect("GROUP g"));
    script.push_back(Send("211 2500 1 2500 g"));
    for (const char* range : {"1-2000", "2001-2500"}) {
        script.push_back(Expect(std::string("XOVER ") + range));
        script.push_back(Expect(std::string("XHDR XREF ") + range));
    }
    // The Xref with 999 is a decoy: the format does not announce the field, so the value must come
    // from the XHDR reply, which says 1.
    Respond(script, "224 ok", {Line(1, "one", "h g:999"), Line(3, "three")});
    // Article 2 has an Xref but no overview line, so it must not become an entry.
    Respond(script, "221 ok", {"1 h g:1 o:1", "2 h g:2", "3 h g:3"});
    Respond(script, "224 ok", {Line(2001, "later")});
    // "(none)" is how the server says that the header is missing; it must end up as an empty xref
    // and not as that text.
    Respond(script, "221 ok", {"2001 (none)"});
    ScriptedLineServer server(script);
    Connect(server);
    CurrentGroup("g");
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    ASSERT_EQ(Subjects(), (std::vector<std::string>{"one", "three", "later"}));
    EXPECT_EQ(session->articles.At(0)->xref(), "h g:1 o:1");
    EXPECT_EQ(session->articles.At(1)->xref(), "h g:3");
    EXPECT_EQ(session->articles.At(2)->xref(), "");
}

// 40,000 articles make 20 ranges, of which at most eight are outstanding at once. After the first
// refusal no new range is asked for, but the replies still due are read to the end so that the
// connection stays usable.
TEST_F(OverviewFakeTest, ARefusedRangeEndsTheScanWithOneMessage) {
    for (const char* refusal : {"412 No newsgroup selected", "503 Overview not available"}) {
        SCOPED_TRACE(refusal);
        std::vector<Step> script = {Greeting()};
        OverviewFormatAnswer(script, kStandardFormat);
        script.push_back(Expect("GROUP g"));
        script.push_back(Send("211 40000 1 40000 g"));
        for (int i = 0; i < 8; ++i) script.push_back(Expect(Xover(i)));
        Respond(script, "224 ok", {Line(1, "one")});
        // One reply read, one more request goes out.
        script.push_back(Expect(Xover(8)));
        Respond(script, refusal);
        // Two ranges are refused with the same text, yet the status line may show it only once.
        Respond(script, refusal);
        // What comes after a refusal is read and left out.
        Respond(script, "224 ok", {Line(6001, "dropped")});
        for (int i = 4; i <= 8; ++i) Respond(script, "423 No articles in that range");
        ScriptedLineServer server(script);
        Connect(server);
        NewsGroup& group = CurrentGroup("g");
        // The status texts of both rounds go into one list, so the count below needs it emptied
        // first.
        status.clear();
        ScanGroup(*session);
        EXPECT_TRUE(server.Finished()) << server.Failure();
        EXPECT_EQ(Subjects(), (std::vector<std::string>{"one"}));
        EXPECT_EQ(std::count(status.begin(), status.end(), refusal), 1);
        // The mark stops at the end of range 0, the last one answered before the refusal. Moving
        // it further would make articles 2001 and up count as read without having been listed.
        EXPECT_EQ(group.highWater, 2000);
        EXPECT_EQ(server.Received().find(Xover(9)), std::string::npos);
        // Nine requests went out and nine replies were read, the empty and dropped ones included,
        // so the next command would get its own answer.
        EXPECT_FALSE(connection.OutOfStep());
        session = std::make_unique<NewsSession>(&connection);
    }
}

// Complete lines of an unfinished reply are kept, but the mark stays at 0. If it moved to 3,
// articles 2 and 3 would count as read though the user never saw them.
TEST_F(OverviewFakeTest, AReplyCutInTheMiddleKeepsWhatWasListed) {
    std::vector<Step> script = {Greeting()};
    OverviewFormatAnswer(script, kStandardFormat);
    script.push_back(Expect("GROUP g"));
    script.push_back(Send("211 3 1 3 g"));
    script.push_back(Expect("XOVER 1-3"));
    script.push_back(Send("224 ok"));
    script.push_back(Send(Line(1, "one")));
    // The fragment already has a valid number and the start of a subject, so it would pass as
    // article 2 if the scan accepted a line without its end.
    script.push_back(fakes::SendRaw("2\tcut in the mid"));
    script.push_back(fakes::Close());
    ScriptedLineServer server(script);
    Connect(server);
    NewsGroup& group = CurrentGroup("g");
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"one"}));
    EXPECT_EQ(Unread(group), "1");
    EXPECT_EQ(group.highWater, 0);
}

// Cancel after a range keeps it, gives up the ranges already asked for with the
// connection, and leaves the mark at the end of the range kept.
TEST_F(OverviewFakeTest, CancelBetweenRangesKeepsTheScannedPartAndShowsProgress) {
    std::vector<Step> script = {Greeting()};
    OverviewFormatAnswer(script, kStandardFormat);
    script.push_back(Expect("GROUP g"));
    script.push_back(Send("211 10000 1 10000 g"));
    // All five ranges of the 10,000 articles are requested before the first reply, and only that
    // one reply is scripted. A client that went on to read the other four would be left waiting.
    for (int i = 0; i < 5; ++i) script.push_back(Expect(Xover(i)));
    Respond(script, "224 ok", {Line(1, "one"), Line(1999, "two")});
    ScriptedLineServer server(script);
    Connect(server);
    NewsGroup& group = CurrentGroup("g");
    // Every look at the clock is a second later: the progress shows at every chance.
    uint64_t now = 5000000;
    // Takes the place of the fixture's clock, which moves only during waits; progress would
    // otherwise depend on time that hardly passes here.
    SetClockSourceForTest([&now] { return now += 1000; });
    bool cancelled = false;
    SetStatusHook([&](const std::string& text) {
        status.push_back(text);
        // Compares the 20 characters of the prefix, so the first progress text of any count
        // triggers the cancel.
        if (text.compare(0, 20, "Scanning newsgroup: ") == 0) cancelled = true;
    });
    SetCancelHook([&cancelled] { return cancelled; });
    ScanGroup(*session);
    // The source holds a reference to the local variable, so it has to go before the test returns
    // and TearDown closes the session.
    SetClockSourceForTest(nullptr);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_TRUE(std::find(status.begin(), status.end(), "Scanning newsgroup: 2,000 of 10,000") !=
                status.end());
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(group.highWater, 2000);
    EXPECT_EQ(Unread(group), "1 1999");
    // Four requested replies were never read. The connection is marked as out of step, because the
    // next command would otherwise be paired with one of them.
    EXPECT_TRUE(connection.OutOfStep());
    EXPECT_EQ(status.back(), "");
}

// With batch on, the scan asks for the format, and the five XHDR requests of a chunk go out
// together. With batch off it skips the format question and sends one XHDR at a time, so the first
// refusal comes before FROM is sent. XHDR chunks cover ten articles, not 2,000.
TEST_F(OverviewFakeTest, AServerRefusingXhdrEndsTheScanWithOneMessage) {
    for (bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batch" : "nobatch");
        GetSettings().batch = batch;
        std::vector<Step> script = {Greeting()};
        if (batch) {
            script.push_back(Expect("LIST OVERVIEW.FMT"));
            script.push_back(Send("500 What?"));
        }
        script.push_back(Expect("GROUP g"));
        script.push_back(Send("211 100 1 100 g"));
        script.push_back(Expect("XHDR SUBJECT 1-10"));
        if (batch) {
            for (const char* field : {"FROM", "LINES", "DATE", "XREF"})
                script.push_back(Expect(std::string("XHDR ") + field + " 1-10"));
            // All five requests are already out, so five refusals come back. They must all be
            // read, but only one may be shown.
            for (int i = 0; i < 5; ++i) script.push_back(Send("500 What?"));
        } else {
            script.push_back(Send("500 What?"));
        }
        ScriptedLineServer server(script);
        Connect(server);
        NewsGroup& group = CurrentGroup("g");
        status.clear();
        ScanGroup(*session);
        EXPECT_TRUE(server.Finished()) << server.Failure();
        EXPECT_EQ(std::count(status.begin(), status.end(), "500 What?"), 1);
        // The next chunk must not be requested once XHDR is refused, and the mark stays at 0
        // because nothing was listed.
        EXPECT_EQ(server.Received().find("XHDR SUBJECT 11-20"), std::string::npos);
        EXPECT_EQ(group.highWater, 0);
        EXPECT_FALSE(connection.OutOfStep());
        session = std::make_unique<NewsSession>(&connection);
    }
}

// A 423 to all five fields only says that 1-10 is empty. The scan must go on to 11-12, the second
// chunk cut to the group's end, where a 500 would have stopped it.
TEST_F(OverviewFakeTest, AChunkWithoutArticlesIsNoRefusalOfXhdr) {
    std::vector<Step> script = {Greeting(), Expect("LIST OVERVIEW.FMT"), Send("503 No overview"),
                                Expect("GROUP g"), Send("211 12 1 12 g")};
    for (const char* field : {"SUBJECT", "FROM", "LINES", "DATE", "XREF"})
        script.push_back(Expect(std::string("XHDR ") + field + " 1-10"));
    for (int i = 0; i < 5; ++i) script.push_back(Send("423 No articles in that range"));
    for (const char* field : {"SUBJECT", "FROM", "LINES", "DATE", "XREF"})
        script.push_back(Expect(std::string("XHDR ") + field + " 11-12"));
    Respond(script, "221 ok", {"11 eleven", "12 twelve"});
    for (int i = 0; i < 4; ++i) Respond(script, "221 ok");
    ScriptedLineServer server(script);
    Connect(server);
    NewsGroup& group = CurrentGroup("g");
    ScanGroup(*session);
    EXPECT_TRUE(server.Finished()) << server.Failure();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"eleven", "twelve"}));
    // The empty chunk counts as scanned too, so the mark ends at the last article of the group.
    EXPECT_EQ(group.highWater, 12);
}

}  // namespace
}  // namespace norvane
