// The line connection against the scripted line server: replies and the synthetic time-out
// reply, commands on the wire, reply-code checks, status and progress through the hooks.
#include "net/line_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fakes/line_server.h"
#include "net_test_support.h"

namespace norvane {
namespace {

using namespace fakes;
using testing::NetFixture;
using testing::SteppingClock;

class LineConnectionTest : public NetFixture {
protected:
    // A failed ASSERT leaves only this helper, and the calling test runs on with a connection that
    // is not open.
    void Open(ScriptedLineServer& server) {
        ASSERT_TRUE(connection.Open(server.Address(), server.Port()));
        ASSERT_TRUE(connection.Connected());
    }
    // As a member of the fixture it outlives the servers, which are locals of the test bodies, so
    // it may still be open when its server is destroyed.
    LineConnection connection;
};

TEST_F(LineConnectionTest, ATypicalDialoguePutsExactlyTheseBytesOnTheWire) {
    ScriptedLineServer server({Send("200 news.example ready"), Expect("GROUP misc.test"),
                               Send("211 3 1 3 misc.test"), Expect("QUIT"), Send("205 bye")});
    Open(server);
    std::string reply;
    // The greeting answers no command and has to be read first. SendCommand reads one reply for
    // each command, so with the greeting left unread each later reply would be taken for the one
    // before it.
    ReadReply(connection, reply);
    EXPECT_EQ(reply, "200 news.example ready");
    SendCommand(connection, "GROUP misc.test", reply);
    EXPECT_EQ(reply, "211 3 1 3 misc.test");
    SendCommand(connection, "QUIT", reply);
    EXPECT_EQ(reply, "205 bye");
    connection.Close();
    EXPECT_FALSE(connection.Connected());
    EXPECT_TRUE(server.Finished());
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(server.Received(), "GROUP misc.test\r\nQUIT\r\n");
}

TEST_F(LineConnectionTest, AServerThatNeverAnswersGivesTheTimeOutReplyAfterTheSetting) {
    // The script ends without Close(), so the client meets silence and not the end of the
    // connection, which would give the same reply at once.
    ScriptedLineServer server({Expect("LIST")});
    Open(server);
    GetSettings().timeout = 100;
    EXPECT_EQ(ReceiveTimeout(), 100);
    SteppingClock clock(250);
    std::string reply = "old";
    const uint64_t start = clock.Milliseconds();
    SendCommand(connection, "LIST", reply);
    EXPECT_EQ(reply, "599 Command time out");
    const double waited = static_cast<double>(clock.Milliseconds() - start);
    // The setting counts ticks, so 100 of them are 100 * 1000 / kTicksPerSecond milliseconds. The
    // upper bound leaves 1500 ms for the last steps of the wait.
    EXPECT_GE(waited, 100 * 1000 / kTicksPerSecond);
    EXPECT_LT(waited, 100 * 1000 / kTicksPerSecond + 1500);
}

TEST_F(LineConnectionTest, AClosedConnectionGivesTheTimeOutReplyAtOnce) {
    ScriptedLineServer server({Send("200 hello"), Close()});
    Open(server);
    std::string reply;
    ReadReply(connection, reply);
    EXPECT_EQ(reply, "200 hello");
    SteppingClock clock(1000);
    const uint64_t start = clock.Milliseconds();
    ReadReply(connection, reply);
    EXPECT_EQ(reply, kTimeoutReply);
    // Far less than the default time-out of 600 ticks would take: the end of the connection is
    // noticed, not waited out.
    EXPECT_LT(clock.Milliseconds() - start, 5000u);
    EXPECT_FALSE(connection.Connected());
}

TEST_F(LineConnectionTest, ALongReplyIsReadInPiecesOfTheTextWidth) {
    const std::string longLine = "215 " + std::string(300, 'g');
    ScriptedLineServer server({Send(longLine), Send("next")});
    Open(server);
    std::string reply;
    ReadReply(connection, reply);
    // The line has 4 + 300 = 304 characters, so the first read gives 255 and the second the other
    // 49. The line end goes with the last piece, and the read after it starts at "next" and not at
    // an empty line.
    EXPECT_EQ(reply, longLine.substr(0, 255));
    ReadReply(connection, reply);
    EXPECT_EQ(reply, longLine.substr(255));
    EXPECT_TRUE(ReadRawLine(connection, reply));
    EXPECT_EQ(reply, "next");
    // With no time to wait, the read fails as soon as it finds no line there.
    SetReceiveTimeout(0);
    EXPECT_FALSE(ReadRawLine(connection, reply));  // no synthetic reply here
}

TEST_F(LineConnectionTest, AWholeLineIsReadUpToItsLimitAndTheRestDroppedOrLeftToFollow) {
    const std::string g300(300, 'g');
    // Longer than the driver's read block: a line that arrives block by block.
    std::string huge(300 * 1024, 'h');
    huge[200 * 1024] = '\r';  // a lone CR is line content
    ScriptedLineServer server({Send("short"), Send(g300), Send("next"), Send(g300), Send(""),
                               SendRaw(huge + "\r\n"), Send("last")});
    Open(server);
    struct Read {
        std::size_t limit;
        // Drop reads on to the line end and discards what is over the limit; Follows leaves it to
        // be returned by the next read.
        LineRest rest;
        LineRead result;
        std::string text;
    };
    // The rows read one stream in turn, so their order must match the script. With Drop, 200 of
    // the 300 characters vanish and the next row starts at "next". With Follows, the same line
    // comes as 120, 120 and 60, and only the last piece is Complete. A line exactly as long as its
    // limit, like the huge one and "last", counts as Complete and not as Cut.
    const std::vector<Read> reads = {
        {100, LineRest::Drop, LineRead::Complete, "short"},
        {100, LineRest::Drop, LineRead::Cut, g300.substr(0, 100)},
        {100, LineRest::Drop, LineRead::Complete, "next"},
        {120, LineRest::Follows, LineRead::Cut, g300.substr(0, 120)},
        {120, LineRest::Follows, LineRead::Cut, g300.substr(120, 120)},
        {120, LineRest::Follows, LineRead::Complete, g300.substr(240)},
        {0, LineRest::Drop, LineRead::Complete, ""},  // a limit of 0 reads as 1
        {huge.size(), LineRest::Drop, LineRead::Complete, huge},
        {4, LineRest::Drop, LineRead::Complete, "last"},
    };
    for (std::size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(i);
        std::string text = "old";
        EXPECT_EQ(ReadWholeLine(connection, text, reads[i].limit, reads[i].rest), reads[i].result);
        EXPECT_EQ(text, reads[i].text);
    }
    // Cutting a line does not cost the connection its place: every byte was either returned or
    // dropped on purpose.
    EXPECT_FALSE(connection.OutOfStep());
    EXPECT_EQ(server.Failure(), "");
}

TEST_F(LineConnectionTest, AWholeLineReadThatFailsAbandonsTheConnection) {
    struct Case {
        const char* what;
        std::vector<Step> script;
        LineRest rest;
        bool cancelled;
        // One result for each read made in turn on the same connection; the last one is the
        // failure.
        std::vector<LineRead> results;
    };
    const std::string g300(300, 'g');
    // In the first case 100 characters are already in hand when the connection ends inside the
    // dropped rest, and the read still fails and returns no text. With Follows the 7 characters of
    // "partial" are handed out as Cut first, and only the read after that fails.
    const std::vector<Case> cases = {
        {"the end of the connection inside a dropped rest",
         {SendRaw(g300), Close()},
         LineRest::Drop,
         false,
         {LineRead::Failed}},
        {"the end of the connection inside a line that follows",
         {SendRaw("partial"), Close()},
         LineRest::Follows,
         false,
         {LineRead::Cut, LineRead::Failed}},
        {"Cancel", {Send("never read")}, LineRest::Drop, true, {LineRead::Failed}},
        {"silence", {Wait(3000)}, LineRest::Drop, false, {LineRead::Failed}},
    };
    GetSettings().timeout = 18;
    SteppingClock clock(250);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLineServer server(c.script);
        Open(server);
        // Set after Open, so that the cancelled case fails in the read and not while connecting.
        SetCancelHook([&c] { return c.cancelled; });
        std::string text;
        for (LineRead expected : c.results) {
            // Filled again before each read, so the empty text checked after the loop was cleared
            // by the failing read itself.
            text = "old";
            EXPECT_EQ(ReadWholeLine(connection, text, 100, c.rest), expected);
        }
        EXPECT_EQ(text, "");
        EXPECT_TRUE(connection.OutOfStep());
        EXPECT_FALSE(connection.Connected());
        // Without this the hook of the cancelled case would still answer true while the next case
        // opens its connection.
        SetCancelHook(nullptr);
    }
}

TEST_F(LineConnectionTest, SendCommandShownShowsTheCommandThenTheReply) {
    ScriptedLineServer server({Expect("MAIL FROM:<fred@example.test>"), Send("250 ok")});
    Open(server);
    RecordStatus();
    std::string reply;
    SendCommandShown(connection, "MAIL FROM:<fred@example.test>", reply);
    EXPECT_EQ(status, (std::vector<std::string>{"MAIL FROM:<fred@example.test>", "250 ok"}));
}

TEST_F(LineConnectionTest, OpeningAgainOrDestroyingClosesTheOldConnection) {
    ScriptedLineServer first({Expect("never sent")});
    ScriptedLineServer second({Expect("never sent")});
    // Held by pointer so that the test can destroy it halfway, with reset(), and then ask the
    // second server what it saw.
    auto owned = std::make_unique<LineConnection>();
    ASSERT_TRUE(owned->Open(first.Address(), first.Port()));
    ASSERT_TRUE(owned->Open(second.Address(), second.Port()));
    EXPECT_FALSE(first.Finished());
    // Nothing was received, so the message has no "after" part; both servers must see a plain
    // hang-up with no bytes sent before it.
    EXPECT_EQ(first.Failure(), "expected 'never sent', got the end of the connection");
    owned.reset();
    EXPECT_FALSE(second.Finished());
    EXPECT_EQ(second.Failure(), "expected 'never sent', got the end of the connection");
}

TEST_F(LineConnectionTest, WrongReplyShownChecksTheCodeAndShowsAWrongReplyForTwoSeconds) {
    RecordStatus();
    SteppingClock clock(50);
    struct Case {
        std::string reply;
        int32_t code;
        bool failed;
    };
    // True means that the reply is wrong. Leading blanks are skipped before the number, and an
    // empty reply passes only because the expected code is 0 as well.
    const std::vector<Case> cases = {
        {"211 1234 1 1234 misc.test", 211, false},
        {"211 1234 1 1234 misc.test", 200, true},
        {"  340 send article", 340, false},
        {"599 Command time out", 250, true},
        {"", 0, false},  // no number reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply + " / " + std::to_string(c.code));
        status.clear();
        const uint64_t start = clock.Milliseconds();
        EXPECT_EQ(WrongReplyShown(c.reply, c.code), c.failed);
        if (c.failed) {
            // The empty text at the end clears the status line once the reply has been shown.
            EXPECT_EQ(status, (std::vector<std::string>{c.reply, ""}));
            // Slightly under two seconds, to leave room for the clock's steps.
            EXPECT_GE(clock.Milliseconds() - start, 1950u);
        } else {
            EXPECT_TRUE(status.empty());
        }
    }
}

TEST(ReplyCodeTest, ReadsTheNumberAReplyBeginsWith) {
    struct Case {
        std::string reply;
        int32_t code;
    };
    // Only a number at the start counts, after blanks at most, so "+OK 2 320" gives 0. The last
    // entry is 2^32 + 211, which 32-bit arithmetic would turn into a valid-looking 211.
    const std::vector<Case> cases = {
        {"211 1234 1 1234 misc.test", 211},
        {"  340 send article", 340},
        {"220-mx first line", 220},  // the first line of a multi-line SMTP reply
        {"250", 250},
        {kTimeoutReply, 599},
        {"", 0},
        {"   ", 0},
        {"+OK 2 320", 0},
        {"4294967507 too long for a code", 0},  // not wrapped round to 211
    };
    for (const Case& c : cases) EXPECT_EQ(ReplyCode(c.reply), c.code) << c.reply;

    for (const char* ok : {"+OK", "+OK 2 320", "  +OK ready"}) EXPECT_TRUE(ReplyIsOk(ok)) << ok;
    // +OK has to be a whole word at the start: a longer word such as +OKAY is refused, and so is
    // +OK behind a number.
    for (const char* refused : {"-ERR no", "+OKAY", "", "200 +OK"})
        EXPECT_FALSE(ReplyIsOk(refused)) << refused;
}

TEST_F(LineConnectionTest, ShowMessageForWaitsInSlicesThatCallThePump) {
    RecordStatus();
    int pumped = 0;
    SetPumpHook([&pumped] { ++pumped; });
    ShowMessageFor("441 posting failed", 120);  // the real clock: about six slices
    EXPECT_EQ(status, (std::vector<std::string>{"441 posting failed", ""}));
    // The bound is well below the expected six, because slices can run long on a busy machine.
    EXPECT_GE(pumped, 2);
}

TEST_F(LineConnectionTest, ProgressShowsTheLabelThenEveryTenthCountThenNothing) {
    RecordStatus();
    ProgressStart("Mailing");
    EXPECT_EQ(status, std::vector<std::string>{"Mailing"});
    for (int i = 0; i < 9; ++i) ProgressTick();
    // Nine ticks add nothing, so the label is still the only entry; the tenth shows the count.
    EXPECT_EQ(status.size(), 1u);
    ProgressTick();
    EXPECT_EQ(status.back(), "Mailing 10");
    for (int i = 0; i < 10; ++i) ProgressTick();
    EXPECT_EQ(status, (std::vector<std::string>{"Mailing", "Mailing 10", "Mailing 20"}));
    ProgressClear();
    EXPECT_EQ(status.back(), "");
    ProgressTick();  // counting starts again from 0
    // The four entries are the label, 10, 20 and the clearing empty text; the single tick after it
    // shows nothing.
    EXPECT_EQ(status.size(), 4u);
}

// A reply that comes after the time-out must not be taken for the answer to the next
// command: the connection is given up, and what follows on it is never read.
TEST_F(LineConnectionTest, AReplyAfterTheTimeOutIsNeverReadAsTheNextOne) {
    // The late answer waits behind Expect("TWO"), so the server would send it only if the second
    // command reached it.
    ScriptedLineServer server({Expect("ONE"), Expect("TWO"), Send("250 late answer to ONE")});
    Open(server);
    GetSettings().timeout = 18;
    SteppingClock clock(250);
    std::string reply;
    SendCommand(connection, "ONE", reply);
    EXPECT_EQ(reply, kTimeoutReply);
    EXPECT_TRUE(connection.OutOfStep());
    EXPECT_FALSE(connection.Connected());
    // On a connection that has been given up, the command is not written and the time-out reply
    // comes back, so callers need no separate check before sending.
    SendCommand(connection, "TWO", reply);
    EXPECT_EQ(reply, kTimeoutReply);
    EXPECT_EQ(server.Received(), "ONE\r\n");
    // The program's own close is no loss of step: nothing is to be opened again.
    connection.Close();
    EXPECT_FALSE(connection.OutOfStep());
}

// A server that sends a line inside every time-out never times out; Cancel stops it.
TEST_F(LineConnectionTest, CancelStopsAServerThatTricklesLinesWithoutEnd) {
    std::vector<Step> script;
    // 200 lines with 20 ms after each make about four seconds of traffic, far more than the five
    // lines the test reads.
    for (int i = 0; i < 200; ++i) {
        script.push_back(Send("x"));
        script.push_back(Wait(20));
    }
    ScriptedLineServer server(script);
    Open(server);
    GetSettings().timeout = 18;
    int lines = 0;
    // The hook sees the live count, so it turns true once the fifth line is counted and the sixth
    // read fails. Without it the loop would run on through the script.
    SetCancelHook([&lines] { return lines >= 5; });
    std::string line;
    while (ReadRawLine(connection, line)) ++lines;
    EXPECT_EQ(lines, 5);
    // A cancelled read gives the connection up just as a time-out does, since lines may still be
    // on their way.
    EXPECT_TRUE(connection.OutOfStep());
    EXPECT_FALSE(connection.Connected());
}

TEST_F(LineConnectionTest, HooksDefaultToDoingNothing) {
    StatusHook("nowhere");
    EXPECT_FALSE(CancelHook());
    SetCancelHook([] { return true; });
    EXPECT_TRUE(CancelHook());
    ResetHooks();
    EXPECT_FALSE(CancelHook());
    // The default, in ticks; tests that must wait for a time-out lower it through
    // GetSettings().timeout first.
    EXPECT_EQ(ReceiveTimeout(), 600);
}

}  // namespace
}  // namespace norvane
