// The tick clock and the TCP/UDP driver against the scripted fakes: line pieces and line
// ends, what goes on the wire, time-outs, closed and refused connections, UDP sources.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "fakes/line_server.h"
#include "fakes/udp_responder.h"
#include "net/clock.h"
#include "net/driver.h"
#include "net_test_support.h"

namespace norvane {
namespace {

using namespace fakes;
using testing::kLoopback;
using testing::NetFixture;
using testing::SteppingClock;
using testing::UnusedPort;

// The rate is 18.2065 ticks a second, and part ticks are cut off: 54 ms is 0.98 of a tick and
// counts 0, 55 ms is 1.001 and counts 1.
TEST(Clock, RunsAtTheTimerRate) {
    uint64_t ms = 0;
    SetClockSourceForTest([&ms] { return ms; });
    const std::vector<std::pair<uint64_t, uint32_t>> cases = {
        {0, 0}, {54, 0}, {55, 1}, {1000, 18}, {10000, 182}, {3600000, 65543}};
    for (auto [at, ticks] : cases) {
        ms = at;
        EXPECT_EQ(ClockTicks(), ticks) << at << " ms";
    }
    // The source refers to the local ms, so it must be taken out before the test returns.
    SetClockSourceForTest(nullptr);
}

TEST(Clock, DeadlinesRoundToTheNearestTickAndSurviveTheWrap) {
    uint64_t ms = 123456;
    SetClockSourceForTest([&ms] { return ms; });
    const uint32_t now = ClockTicks();
    EXPECT_EQ(DeadlineAfter(2000) - now, 36u);  // 36.41
    EXPECT_EQ(DeadlineAfter(1000) - now, 18u);  // 18.21
    EXPECT_EQ(DeadlineAfter(85) - now, 2u);     // 1.55
    // A deadline counts as expired on its own tick, not one tick later.
    EXPECT_TRUE(Expired(DeadlineAfter(0)));
    const uint32_t deadline = DeadlineAfter(2000);
    EXPECT_EQ(TicksLeft(deadline), 36);
    EXPECT_FALSE(Expired(deadline));
    // The count starts at 2247 and the deadline is 2283. After 1900 ms the count is 2282, one tick
    // short, and after 100 ms more it is 2284.
    ms += 1900;
    EXPECT_FALSE(Expired(deadline));
    ms += 100;
    EXPECT_TRUE(Expired(deadline));
    ms += 1000;
    // Ticks left go negative once the deadline has passed: the count is now 2302, so 2283 - 2302 =
    // -19.
    EXPECT_LT(TicksLeft(deadline), -10);

    // A count just below 2^32: the deadline wraps to a small number and still lies ahead.
    ms = (uint64_t{0xFFFFFFF0} * 10000000 + 182064) / 182065;
    // The count is 0xFFFFFFF0, 16 below 2^32, so 36 ticks more wrap to 20. Comparing the two
    // numbers directly would call this deadline long past; the difference taken as a signed number
    // still gives 36.
    const uint32_t late = DeadlineAfter(2000);
    EXPECT_LT(late, ClockTicks());
    EXPECT_EQ(TicksLeft(late), 36);
    EXPECT_FALSE(Expired(late));
    SetClockSourceForTest(nullptr);
}

// The tests share one connection record, socket_. A test that opens more than one connection
// through it closes the earlier one first, since the record holds a single handle.
class Driver : public NetFixture {
protected:
    // Opens a connection to the server or fails the test.
    void Open(ScriptedLineServer& server) {
        // A failed ASSERT leaves only this helper, and the calling test runs on with a socket that
        // is not open.
        ASSERT_TRUE(TcpOpen(server.Address(), server.Port(), socket_));
        ASSERT_NE(socket_.handle, 0);
    }
    struct Piece {
        std::string text;
        bool lineEnded;
        // Lets EXPECT_EQ compare whole vectors of pieces, so text, line-end flag and number of
        // pieces are checked together.
        bool operator==(const Piece&) const = default;
    };
    // Receives until a call fails, with the given capacity and a time-out of ~10 s.
    std::vector<Piece> ReceiveAll(uint8_t capacity) {
        std::vector<Piece> pieces;
        std::string text;
        bool lineEnded = false;
        // Ends on the first failed call. The unfinished rest of a line before a close is still a
        // successful call, with lineEnded false, so it is collected too.
        while (TcpReceiveLine(text, capacity, 182, lineEnded, socket_)) {
            pieces.push_back({text, lineEnded});
        }
        return pieces;
    }
    TcpSocket socket_;
};

TEST_F(Driver, DeliversOneLineOrOnePiecePerCall) {
    const std::string x255(255, 'x');
    struct Case {
        const char* name;
        std::vector<Step> script;
        uint8_t capacity;
        std::vector<Piece> expected;
    };
    // Capacity 4 shows the rule: "abcdefghij" comes as "abcd" and "efgh" with lineEnded false,
    // then "ij" with true. A line that just fills the capacity takes its line end along, so no
    // empty piece follows it.
    const std::vector<Case> cases = {
        {"CR LF ends a line", {SendRaw("abc\r\n")}, 255, {{"abc", true}}},
        {"a bare LF ends a line", {SendRaw("abc\n")}, 255, {{"abc", true}}},
        {"an empty line", {SendRaw("\r\n\n")}, 255, {{"", true}, {"", true}}},
        {"a bare CR is data", {SendRaw("a\rb\r\n")}, 255, {{"a\rb", true}}},
        {"two lines in one segment", {SendRaw("one\r\ntwo\n")}, 255, {{"one", true}, {"two", true}}},
        {"a line that fills the capacity exactly", {SendRaw(x255 + "\r\n")}, 255, {{x255, true}}},
        {"one byte more than the capacity",
         {SendRaw(x255 + "y\r\n")},
         255,
         {{x255, false}, {"y", true}}},
        {"a long line in three pieces",
         {SendRaw("abcdefghij\r\n")},
         4,
         {{"abcd", false}, {"efgh", false}, {"ij", true}}},
        {"a line end split from its line", {SendRaw("abcd\r"), Wait(30), SendRaw("\nz\n")},
         4, {{"abcd", true}, {"z", true}}},
        {"a line in several segments",
         {SendRaw("ab"), Wait(30), SendRaw("cd"), Wait(30), SendRaw("e\r\n")},
         255,
         {{"abcde", true}}},
        {"a server that closes mid-line", {SendRaw("full\r\npart"), Close()}, 255,
         {{"full", true}, {"part", false}}},
        // The CR after a full line may be half of CR LF: the line waits for the LF, and a
        // CR the connection ends on is no byte of the line (it held 256 bytes).
        {"a full line whose CR LF is split", {SendRaw(x255 + "\r"), Wait(30), SendRaw("\nz\n")},
         255, {{x255, true}, {"z", true}}},
        {"a full line and a CR, then the end", {SendRaw(x255 + "\r"), Close()}, 255,
         {{x255, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> script = c.script;
        // The closing step makes ReceiveAll end on the closed connection. Without it, each case
        // would wait out the ten seconds of the last receive. back() needs a script with at least
        // one step, which each case has.
        if (script.back().kind != Step::Kind::Close) script.push_back(Close());
        ScriptedLineServer server(script);
        Open(server);
        EXPECT_EQ(ReceiveAll(c.capacity), c.expected);
        EXPECT_TRUE(server.Finished());
        // The next case opens its own connection through the same record.
        TcpClose(socket_);
    }
}

TEST_F(Driver, SendAppendsCrLfAndCountsIt) {
    ScriptedLineServer server({Expect(""), Expect("GROUP misc.test"), Send("ok")});
    Open(server);
    EXPECT_TRUE(TcpSendLine("", true, false, socket_));
    EXPECT_TRUE(TcpSendLine("GROUP misc.test", true, false, socket_));
    std::string text;
    bool lineEnded = false;
    // The server sends "ok" after it has read both lines, so once this arrives, server.Received()
    // below holds everything that was sent.
    EXPECT_TRUE(TcpReceiveLine(text, 255, 182, lineEnded, socket_));
    EXPECT_EQ(text, "ok");
    EXPECT_EQ(server.Failure(), "");
    // The empty line goes out as a bare CR LF.
    EXPECT_EQ(server.Received(), "\r\nGROUP misc.test\r\n");
}

TEST_F(Driver, LinesWithoutPushGoOutWithThePushOrBeforeTheNextReceive) {
    ScriptedLineServer server({Expect("XHDR 1"), Expect("XHDR 2"), Expect("XHDR 3"), Send("221"),
                               Expect("DATA line"), Send("250")});
    Open(server);
    // The third argument is the push: false lets the driver hold the line back, and the third
    // line's true sends all three.
    EXPECT_TRUE(TcpSendLine("XHDR 1", false, false, socket_));
    EXPECT_TRUE(TcpSendLine("XHDR 2", false, false, socket_));
    EXPECT_TRUE(TcpSendLine("XHDR 3", true, false, socket_));
    std::string text;
    bool lineEnded = false;
    // The server answers after reading all three lines, so a line left behind would make this
    // receive time out.
    ASSERT_TRUE(TcpReceiveLine(text, 255, 182, lineEnded, socket_));
    EXPECT_EQ(text, "221");
    // Never pushed: the receive that waits for the answer sends it first.
    EXPECT_TRUE(TcpSendLine("DATA line", false, false, socket_));
    ASSERT_TRUE(TcpReceiveLine(text, 255, 182, lineEnded, socket_));
    EXPECT_EQ(text, "250");
    EXPECT_TRUE(server.Finished());
}

TEST_F(Driver, NothingWithinTheTimeOutFailsAfterThatManyTicks) {
    ScriptedLineServer server({Send("greeting")});
    Open(server);
    SteppingClock clock(500);
    std::string text;
    // Starts as true, and the greeting leaves it true, so the check after the time-out proves that
    // a failed receive clears it.
    bool lineEnded = true;
    // Takes the greeting, so that the next call faces a connection that is open but silent.
    ASSERT_TRUE(TcpReceiveLine(text, 255, 600, lineEnded, socket_));
    const uint64_t start = clock.Milliseconds();
    EXPECT_FALSE(TcpReceiveLine(text, 255, 600, lineEnded, socket_));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(lineEnded);
    // 600 ticks at 18.2065 a second are about 32955 ms. The 2000 ms allowed above that leave room
    // for the steps in which the test clock moves.
    EXPECT_GE(clock.Milliseconds() - start, 600 * 1000 / 18.2065);
    EXPECT_LT(clock.Milliseconds() - start, 600 * 1000 / 18.2065 + 2000);
    EXPECT_TRUE(TcpConnected(socket_));  // a time-out does not end the connection
}

TEST_F(Driver, ALineArrivingDuringTheWaitIsDelivered) {
    ScriptedLineServer server({Wait(100), Send("late")});
    Open(server);
    std::string text;
    bool lineEnded = false;
    // The line comes after 100 ms, far inside the 600 ticks (about 33 s), so the wait has to
    // notice data that was not there when it began.
    EXPECT_TRUE(TcpReceiveLine(text, 255, 600, lineEnded, socket_));
    EXPECT_EQ(text, "late");
}

TEST_F(Driver, AClosedConnectionStaysUsableUntilItsLinesAreRead) {
    ScriptedLineServer server({Send("a"), Send("b"), Close()});
    Open(server);
    ASSERT_TRUE(server.Finished());
    // Let the end of the connection reach us before asking.
    for (int i = 0; i < 100; ++i) {
        // TcpStatus brings the state in the record up to date. The loop gives the close up to 100
        // rounds of 2 ms to arrive.
        TcpStatus(socket_);
        if (socket_.state != kStateEstablished) break;
        usleep(2000);
    }
    EXPECT_NE(socket_.state, kStateEstablished);
    // Pending counts the line ends as well: "a" and "b" with their CR LF are 3 + 3 bytes.
    EXPECT_EQ(socket_.pending, 6);
    std::string text;
    bool lineEnded = false;
    // The state has already left established, yet the connection counts as connected while unread
    // bytes remain. Code that loops on TcpConnected would otherwise lose the last lines.
    EXPECT_TRUE(TcpConnected(socket_));
    ASSERT_TRUE(TcpReceiveLine(text, 255, 182, lineEnded, socket_));
    EXPECT_EQ(text, "a");
    EXPECT_TRUE(TcpConnected(socket_));
    EXPECT_EQ(socket_.pending, 3);
    ASSERT_TRUE(TcpReceiveLine(text, 255, 182, lineEnded, socket_));
    EXPECT_EQ(text, "b");
    // Nothing is left to read, so now the closed state decides.
    EXPECT_FALSE(TcpConnected(socket_));
    SteppingClock clock(1000);
    const uint64_t start = clock.Milliseconds();
    EXPECT_FALSE(TcpReceiveLine(text, 255, 600, lineEnded, socket_));
    EXPECT_LT(clock.Milliseconds() - start, 5000);  // at once, not after the time-out
}

TEST_F(Driver, OpenFillsTheRecordAndTheLocalAddress) {
    ScriptedLineServer server({});
    Open(server);
    EXPECT_EQ(socket_.state, kStateEstablished);
    EXPECT_EQ(socket_.pending, 0);
    // The local address is kept in the shared network info and not in the socket record.
    EXPECT_EQ(GetNetInfo().localEndpoint.family, AddressFamily::Ipv4);
    EXPECT_EQ(GetNetInfo().localEndpoint.Ipv4(), kLoopback);
    // The kernel picks the local port, so the test can only ask that there is one.
    EXPECT_NE(GetNetInfo().localEndpoint.port, 0);
}

TEST_F(Driver, ARefusedOrUnconfiguredConnectionFails) {
    // No one listens on this port, so the kernel refuses the connection, and the failed open must
    // leave no handle behind.
    EXPECT_FALSE(TcpOpen(kLoopback, UnusedPort(), socket_));
    EXPECT_EQ(socket_.handle, 0);
    EXPECT_FALSE(TcpOpen(0, 119, socket_));  // 0.0.0.0 would reach this very machine
    EXPECT_FALSE(TcpConnected(socket_));
    std::string text = "stale";
    bool lineEnded = true;
    // The record was never successfully opened: receive and send have to fail on handle 0 and not
    // reach for a connection.
    EXPECT_FALSE(TcpReceiveLine(text, 255, 0, lineEnded, socket_));
    EXPECT_FALSE(TcpSendLine("QUIT", true, false, socket_));
}

TEST_F(Driver, AConnectionThatIsNeverAcceptedTimesOutAfterThirtySeconds) {
    // A listener whose queue is full: the kernel drops further connection requests, so
    // the connect neither succeeds nor fails.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel chooses a free one, and getsockname reads it back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // No htonl here: kLoopback is already in network byte order, the form in which the driver
    // takes IPv4 addresses.
    addr.sin_addr.s_addr = kLoopback;
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // With a backlog of 0, Linux still queues one connection. The first open takes that place, and
    // it must stay open until the second attempt is over.
    ASSERT_EQ(listen(listener, 0), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    TcpSocket first;
    ASSERT_TRUE(TcpOpen(kLoopback, ntohs(addr.sin_port), first));  // fills the queue

    SteppingClock clock(500);
    int pumped = 0;
    // Counts the calls of the pump during the connect, which show that the program stays
    // responsive while it waits.
    SetPumpHook([&pumped] { ++pumped; });
    const uint64_t start = clock.Milliseconds();
    EXPECT_FALSE(TcpOpen(kLoopback, ntohs(addr.sin_port), socket_));
    // kDriverTimeout is in seconds, the clock in milliseconds. The upper bound allows 3 s for the
    // clock's steps.
    EXPECT_GE(clock.Milliseconds() - start, kDriverTimeout * 1000u);
    EXPECT_LT(clock.Milliseconds() - start, kDriverTimeout * 1000u + 3000);
    EXPECT_GT(pumped, 0);
    EXPECT_EQ(socket_.handle, 0);
    TcpClose(first);
    close(listener);
}

// A loopback listener of either family on a free port; stopped by close().
int Listener(AddressFamily family, uint16_t& port, int backlog = 8) {
    // sockaddr_storage has the size and alignment for either family. Zeroed, it also asks for port
    // 0, which is any free port.
    sockaddr_storage storage{};
    socklen_t len = 0;
    int fd = -1;
    if (family == AddressFamily::Ipv6) {
        fd = socket(AF_INET6, SOCK_STREAM, 0);
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        len = sizeof *in6;
    } else {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = kLoopback;
        len = sizeof *in4;
    }
    // The order matters: bind and listen are tried only with a valid descriptor, and one that was
    // opened is closed again on failure.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0 || listen(fd, backlog) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len);
    // The port has its own field in each family's structure and is stored in network byte order,
    // hence ntohs.
    port = ntohs(family == AddressFamily::Ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

// ::1 is fifteen zero bytes and a last byte of 1.
Endpoint Ipv6Loopback(uint16_t port) {
    Endpoint e{AddressFamily::Ipv6, {}, port};
    e.bytes[15] = 1;
    return e;
}

TEST_F(Driver, ConnectsOverIpv6AndTriesEveryAddressInTurn) {
    uint16_t port = 0;
    const int live = Listener(AddressFamily::Ipv6, port);
    // A machine without IPv6 on loopback skips the test, as it could not tell a broken driver from
    // a missing network.
    if (live < 0) GTEST_SKIP() << "no IPv6 loopback here";
    // The listener never calls accept. The kernel completes the connection by itself, and the
    // backlog of 8 has room for the three that this test makes.
    ASSERT_TRUE(TcpOpen(Ipv6Loopback(port), socket_));
    EXPECT_EQ(GetNetInfo().localEndpoint.family, AddressFamily::Ipv6);
    EXPECT_EQ(GetNetInfo().localEndpoint.AddressText(), "::1");
    TcpClose(socket_);

    struct Case {
        const char* name;
        std::vector<Endpoint> addresses;
        bool opens;
        ConnectError error;
    };
    const uint16_t dead = UnusedPort();
    // The error belongs to the whole attempt: None once an address connects, even if an earlier
    // one was refused. An empty list reports NotConfigured because nothing was tried.
    const std::vector<Case> cases = {
        {"a dead address, then the live one",
         {Endpoint::FromIpv4(kLoopback, dead), Ipv6Loopback(port)}, true, ConnectError::None},
        {"an unset address is passed over", {Endpoint{}, Ipv6Loopback(port)}, true, ConnectError::None},
        {"only dead addresses", {Endpoint::FromIpv4(kLoopback, dead), Ipv6Loopback(dead)}, false,
         ConnectError::Refused},
        {"nothing to try", {}, false, ConnectError::NotConfigured},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The addresses are tried in list order, so the first case passes only if a refusal leads
        // on to the next address.
        EXPECT_EQ(TcpOpenAny(c.addresses, socket_), c.opens);
        EXPECT_EQ(LastConnectFailure().error, c.error);
        TcpClose(socket_);
    }
    close(live);
}

TEST_F(Driver, AConnectToANonAnsweringAddressEndsAtItsTimeOutOrOnCancel) {
    uint16_t port = 0;
    // Backlog 0 again, so that one waiting connection is enough to leave later ones unanswered.
    const int listener = Listener(AddressFamily::Ipv4, port, 0);
    ASSERT_GE(listener, 0);
    TcpSocket first;
    ASSERT_TRUE(TcpOpen(kLoopback, port, first));  // fills the queue

    SteppingClock clock(500);
    // In seconds: the attempt below has to last at least 4000 ms on the test clock.
    SetConnectTimeout(4);
    uint64_t start = clock.Milliseconds();
    EXPECT_FALSE(TcpOpen(kLoopback, port, socket_));
    EXPECT_EQ(LastConnectFailure().error, ConnectError::TimedOut);
    EXPECT_GE(clock.Milliseconds() - start, 4000u);
    EXPECT_LT(clock.Milliseconds() - start, 30000u);  // the setting, not the old 30 seconds

    // Two dead addresses share the time-out: the first gets at most its own share.
    SetConnectTimeout(30);
    start = clock.Milliseconds();
    EXPECT_FALSE(TcpOpenAny({Endpoint::FromIpv4(kLoopback, port), Endpoint::FromIpv4(kLoopback, port)},
                            socket_));
    // The 30 s cover both addresses. If each had the full time, the attempt would take 60 s and
    // break the upper bound.
    EXPECT_GE(clock.Milliseconds() - start, 30000u);
    EXPECT_LT(clock.Milliseconds() - start, 33000u);

    int pumped = 0;
    SetPumpHook([&pumped] { ++pumped; });
    // Says yes from the third pump on and keeps saying so. A driver that moved on to the second
    // address after the cancel would pump a fourth time and fail the count below.
    SetWaitCancelHook([&pumped] { return pumped >= 3; });
    start = clock.Milliseconds();
    EXPECT_FALSE(TcpOpenAny({Endpoint::FromIpv4(kLoopback, port), Endpoint::FromIpv4(kLoopback, port)},
                            socket_));
    EXPECT_EQ(LastConnectFailure().error, ConnectError::Cancelled);
    EXPECT_EQ(pumped, 3);  // no wait went on after Cancel, for this address or the next
    EXPECT_LT(clock.Milliseconds() - start, 30000u);
    EXPECT_EQ(socket_.handle, 0);
    TcpClose(first);
    close(listener);
}

TEST_F(Driver, AClosedHandleReachesNoOtherConnection) {
    ScriptedLineServer first({});
    ScriptedLineServer second({Expect("still here"), Send("yes")});
    Open(first);
    // Copied before the close, because TcpClose sets the handle in the record it is given to 0,
    // while the copy keeps the old number.
    TcpSocket stale = socket_;
    TcpClose(socket_);
    EXPECT_EQ(socket_.handle, 0);
    EXPECT_FALSE(TcpConnected(socket_));
    Open(second);
    TcpClose(stale);  // a second close through an old copy of the record
    // If the second connection had been given the old handle, the stale close would have ended it,
    // and this exchange would fail.
    EXPECT_TRUE(TcpSendLine("still here", true, false, socket_));
    std::string text;
    bool lineEnded = false;
    EXPECT_TRUE(TcpReceiveLine(text, 255, 182, lineEnded, socket_));
    EXPECT_EQ(text, "yes");
}

TEST_F(Driver, WaitsCallThePumpBetweenSlices) {
    ScriptedLineServer server({Wait(150), Send("done")});
    Open(server);
    int pumped = 0;
    // The pump runs between the slices of a wait: 150 / 20 gives 7 or 8 calls, and the bounds of 3
    // and 12 allow for uneven scheduling.
    SetPumpHook([&pumped] { ++pumped; });
    std::string text;
    bool lineEnded = false;
    EXPECT_TRUE(TcpReceiveLine(text, 255, 600, lineEnded, socket_));
    // 150 ms in slices of about 20 ms.
    EXPECT_GE(pumped, 3);
    EXPECT_LE(pumped, 12);
}

TEST_F(Driver, ALineThePumpAlreadyReadIsDeliveredWithoutWaitingForMore) {
    // The frame's timer runs DriverProcess from inside the pump; the line it pulls in must
    // end the wait even though the socket itself then stays quiet.
    ScriptedLineServer server({Wait(50), Send("hello"), Wait(5000)});
    Open(server);
    bool pulled = false;
    SetPumpHook([&pulled] {
        // Only the first pump pulls the line in. Later ones return at once, so they cannot hide a
        // wait that fails to end.
        if (pulled) return;
        // The line arrives while the UI is busy, and the timer takes it in.
        usleep(200 * 1000);
        // This moves the line from the socket into the driver's own buffer. From then on, waiting
        // on the socket alone would see nothing, so the receive has to look in the buffer after
        // each pump.
        DriverProcess();
        pulled = true;
    });
    std::string text;
    bool lineEnded = false;
    // 36 ticks are shorter than the server's 5 s pause that follows, so no later data or close can
    // end this wait in place of the buffered line.
    EXPECT_TRUE(TcpReceiveLine(text, 255, 36, lineEnded, socket_));  // about 2 s
    EXPECT_EQ(text, "hello");
    EXPECT_TRUE(lineEnded);
}

TEST_F(Driver, APumpThatClosesTheConnectionEndsTheWait) {
    ScriptedLineServer server({Wait(2000), Send("too late")});
    Open(server);
    // Closes the very record that the receive is working on. The receive has to check the
    // connection again after each pump and must not go on with what it knew before.
    SetPumpHook([this] { TcpClose(socket_); });
    std::string text;
    bool lineEnded = false;
    EXPECT_FALSE(TcpReceiveLine(text, 255, 600, lineEnded, socket_));
    EXPECT_EQ(socket_.handle, 0);
}

// Every wait asks the cancel hook between its slices, and a yes ends it as a time-out.
TEST_F(Driver, ACancelEndsTheWaitsOfTcpUdpAndThePause) {
    // The server stays silent for a minute, so no data can end the waits before the cancel does.
    ScriptedLineServer server({Wait(60000)});
    Open(server);
    int asked = 0;
    // Answers no twice and yes on the third question, so a count of exactly 3 means that the wait
    // stopped at the first yes and did not ask again.
    SetWaitCancelHook([&asked] { return ++asked > 2; });
    std::string text;
    bool lineEnded = false;
    // 65535 ticks are about an hour, so without the cancel this test would seem to hang.
    EXPECT_FALSE(TcpReceiveLine(text, 255, 65535, lineEnded, socket_));
    EXPECT_EQ(asked, 3);

    UdpSocket udp;
    // Nothing is ever sent on this socket, so the closed port has no datagram to refuse, and the
    // cancel alone ends the receive.
    ASSERT_TRUE(UdpOpen(kLoopback, UnusedPort(), udp));
    char buffer[16];
    uint16_t length = 0;
    asked = 0;
    // UDP time-outs are in seconds, unlike the ticks of TcpReceiveLine, so this too is an hour.
    EXPECT_FALSE(UdpReceive(buffer, sizeof buffer, 3600, length, udp));
    EXPECT_EQ(asked, 3);
    UdpClose(udp);

    asked = 0;
    WaitUntil(DeadlineAfter(3600 * 1000u));
    EXPECT_EQ(asked, 3);
    // The hook refers to the local asked and must not outlive it.
    SetWaitCancelHook(nullptr);
}

class Udp : public NetFixture {
protected:
    // Sends one datagram to the responder and receives with a one-second time-out.
    bool Exchange(const ScriptedUdpResponder& responder, const std::string& request,
                  std::string& answer) {
        UdpSocket socket;
        // An open that fails gives the same false as a missing answer. In both cases the caller's
        // answer text is left as it was.
        if (!UdpOpen(responder.Address(), responder.Port(), socket)) return false;
        EXPECT_TRUE(UdpSend(request.data(), static_cast<uint16_t>(request.size()), socket));
        char buffer[512];
        uint16_t length = 0;
        bool ok = UdpReceive(buffer, sizeof buffer, 1, length, socket);
        if (ok) answer.assign(buffer, length);
        UdpClose(socket);
        return ok;
    }
};

TEST_F(Udp, OneDatagramPerSendAndPerReceive) {
    // A single turn with two answers: one request brings back two datagrams.
    ScriptedUdpResponder responder({{Answer("first"), Answer("second")}});
    UdpSocket socket;
    ASSERT_TRUE(UdpOpen(responder.Address(), responder.Port(), socket));
    ASSERT_TRUE(UdpSend("ab", 2, socket));
    char buffer[16];
    uint16_t length = 0;
    // Both answers may already be waiting, yet one call returns just the first, because datagrams
    // are not joined like the bytes of a stream.
    ASSERT_TRUE(UdpReceive(buffer, sizeof buffer, 1, length, socket));
    EXPECT_EQ(std::string(buffer, length), "first");
    // With room for 3 bytes the call still succeeds, and length gives the 3 bytes delivered, not
    // the 6 of the datagram.
    ASSERT_TRUE(UdpReceive(buffer, 3, 1, length, socket));
    EXPECT_EQ(std::string(buffer, length), "sec");  // cut to the capacity
    UdpClose(socket);
    EXPECT_EQ(socket.handle, 0);
    EXPECT_EQ(responder.Requests(), std::vector<std::string>{"ab"});
}

TEST_F(Udp, DatagramsFromAnywhereElseAreIgnoredUntilTheTimeOut) {
    SteppingClock clock(100);
    const std::vector<std::pair<const char*, UdpReply>> cases = {
        {"another port", FromOtherPort(Answer("decoy"))},
        {"another address", FromOtherAddress(Answer("decoy"))},
    };
    for (const auto& [name, decoy] : cases) {
        SCOPED_TRACE(name);
        ScriptedUdpResponder responder({{decoy}});
        std::string answer;
        const uint64_t start = clock.Milliseconds();
        // The decoy does arrive, but it must neither count as the answer nor cut the wait short.
        EXPECT_FALSE(Exchange(responder, "q", answer));
        EXPECT_GE(clock.Milliseconds() - start, 1000u);  // the time-out counts seconds
        EXPECT_EQ(responder.Failure(), "");
    }
    // The decoy first, the real answer after it: the wait goes on and takes the real one.
    ScriptedUdpResponder responder({{FromOtherPort(Answer("decoy")), Answer("real")}});
    std::string answer;
    EXPECT_TRUE(Exchange(responder, "q", answer));
    EXPECT_EQ(answer, "real");
}

TEST_F(Udp, NothingListeningFailsWithoutWaiting) {
    SteppingClock clock(100);
    UdpSocket socket;
    {
        // Used only to get an address and port that were just in use. The socket is opened while
        // the responder lives and used after it is gone.
        ScriptedUdpResponder closed({});
        ASSERT_TRUE(UdpOpen(closed.Address(), closed.Port(), socket));
    }  // its port is free again
    // The send succeeds although no one listens, since UDP learns of the closed port only from the
    // reply to the datagram.
    ASSERT_TRUE(UdpSend("q", 1, socket));
    char buffer[4];
    uint16_t length = 0;
    const uint64_t start = clock.Milliseconds();
    // The kernel reports the closed port as unreachable, and the receive has to end on that and
    // not wait its 10 seconds.
    EXPECT_FALSE(UdpReceive(buffer, sizeof buffer, 10, length, socket));
    EXPECT_LT(clock.Milliseconds() - start, 10000u);
    UdpClose(socket);
    EXPECT_FALSE(UdpOpen(0, 37, socket));  // not configured
}

}  // namespace
}  // namespace norvane
