// Date stamps: the calendar of a network time, the header text with and without a time
// server, and the exchange with scripted time servers in rotation.
#include "net/date_stamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fakes/udp_responder.h"
#include "net/driver.h"
#include "net_test_support.h"

namespace norvane {
namespace {

using namespace fakes;
using namespace testing;

constexpr uint32_t Octets(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | b << 8 | c << 16 | d << 24;
}

// Each time goes through DatePartsOf and FormatDateText together, so a wrong weekday, leap day or
// sign shows up in the text.
TEST(DateParts, NetworkTimesAsHeaderTexts) {
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {820454400, "Mon, 1 Jan 1996 00:00:00 GMT"},
        {1000000000, "Sun, 9 Sep 2001 01:46:40 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {2147483647, "Tue, 19 Jan 2038 03:14:07 GMT"},
        {2147483648, "Tue, 19 Jan 2038 03:14:08 GMT"},  // past the signed 32-bit range
        {2223374400, "Fri, 15 Jun 2040 12:00:00 GMT"},
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(FormatDateText(DatePartsOf(time), true, ""), text) << time;
    }
    // Zero is what NetworkTime returns when no server answered, so it gives empty parts and not 1
    // January 1970. The second before it, -1, is still an ordinary time.
    DateParts none = DatePartsOf(0);
    EXPECT_EQ(none.year, 0);
    EXPECT_EQ(none.day, 0);
    EXPECT_EQ(none.month, 0);
    EXPECT_EQ(none.hour + none.minute + none.second, 0);
}

TEST(DateParts, LocalTimeCarriesItsZoneUnlessNoneIsGiven) {
    // The fields are day, month, year, weekday, hour, minute and second, with Monday as 1 and
    // Friday as 5.
    const DateParts friday{5, 7, 1996, 5, 14, 3, 9};
    EXPECT_EQ(FormatDateText(friday, false, ""), "Fri, 5 Jul 1996 14:03:09");
    EXPECT_EQ(FormatDateText(friday, false, "+0200"), "Fri, 5 Jul 1996 14:03:09 +0200");
    // A year below 1000 is padded to four digits, while the day of the month is not padded.
    const DateParts early{3, 2, 987, 1, 4, 5, 6};
    EXPECT_EQ(FormatDateText(early, true, ""), "Mon, 3 Feb 0987 04:05:06 GMT");
}

// The server counts seconds from 1900, which is 2208988800 seconds before 1970: 0xB491A280 is
// 3029443200, less that offset 820454400. After the 32-bit wrap, 2^32 is added first, so a count
// of 0 becomes 2085978496.
TEST(DateParts, TheServerCountWrapsIn2036IntoTheNextEra) {
    EXPECT_EQ(TimeFromServerCount(0xB491A280), 820454400);
    EXPECT_EQ(TimeFromServerCount(0xFFFFFFFF), 2085978495);  // 2036-02-07 06:28:15
    EXPECT_EQ(TimeFromServerCount(0), 2085978496);           // one second later
    EXPECT_EQ(TimeFromServerCount(61505152), 2147483648);    // 2038-01-19 03:14:08
    EXPECT_EQ(TimeFromServerCount(137395904), 2223374400);   // 2040-06-15 12:00:00
}

// Sets TZ for one test and puts the old value back.
class ZoneOverride {
public:
    explicit ZoneOverride(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        // The text is copied because the setenv below may invalidate the pointer that getenv
        // returned.
        if (hadOld_) old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again. The destructor has to do the same after it restores
        // the value.
        tzset();
    }
    ~ZoneOverride() {
        // An unset TZ and an empty one mean different zones, so a variable that was not there is
        // removed and not set to an empty text.
        if (hadOld_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

class TimeServers : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        // The place in the server rotation outlives a single call, so it is reset before and after
        // each test. Otherwise a test could start at the second server.
        ResetTimeServerIndex();
    }
    void TearDown() override {
        ResetTimeServerIndex();
        NetFixture::TearDown();
    }
    // Time server 1 on 127.0.0.1 and, if wanted, time server 2 on 127.0.0.2, one port.
    void Servers(std::vector<UdpTurn> first, std::vector<UdpTurn> second = {}, bool useSecond = false) {
        one_ = std::make_unique<ScriptedUdpResponder>(std::move(first));
        SetTimePortForTest(one_->Port());
        GetNetInfo().timeServers[0] = one_->Address();
        if (useSecond) {
            // The second responder takes the port of the first on another loopback address, since
            // the test sets just one time port for both servers.
            two_ = std::make_unique<ScriptedUdpResponder>(std::move(second), Octets(127, 0, 0, 2),
                                                          one_->Port());
            ASSERT_EQ(two_->Failure(), "");
            GetNetInfo().timeServers[1] = two_->Address();
        }
    }
    std::unique_ptr<ScriptedUdpResponder> one_, two_;
};

const std::string k1996 = "\xB4\x91\xA2\x80";  // 1 January 1996, 00:00:00 UTC

TEST_F(TimeServers, AServerAnswerGivesTheTimeAndAGmtDate) {
    // Two turns are needed because NetworkTime and DateText each ask the server anew.
    Servers({{Answer(k1996)}, {Answer(k1996)}});
    EXPECT_EQ(NetworkTime(), 820454400);
    EXPECT_EQ(DateText(), "Mon, 1 Jan 1996 00:00:00 GMT");
    ASSERT_TRUE(one_->WaitForRequests(2));
    EXPECT_EQ(one_->Requests()[0], std::string(4, '\0'));
    EXPECT_EQ(GetNetInfo().currentTimeServer, one_->Address());
}

TEST_F(TimeServers, AfterServerOneFailsAndServerTwoAnswersServerTwoIsAskedFirst) {
    SteppingClock clock(100);
    Servers({}, {{Answer(k1996)}, {Answer(k1996)}}, true);
    EXPECT_EQ(NetworkTime(), 820454400);
    EXPECT_EQ(GetNetInfo().currentTimeServer, two_->Address());
    EXPECT_EQ(NetworkTime(), 820454400);
    ASSERT_TRUE(two_->WaitForRequests(2));
    // One request in two calls shows that the second call began at server two. Had it begun at
    // server one again, this count would be 2.
    EXPECT_EQ(one_->Requests().size(), 1u);
    EXPECT_EQ(two_->Requests().size(), 2u);
}

TEST_F(TimeServers, AnythingButFourBytesIsNoAnswer) {
    SteppingClock clock(100);
    // One turn for each call below: two bytes, eight bytes, and a good answer from the wrong port.
    Servers({{Answer("\xB4\x91")}, {Answer(k1996 + "more")}, {FromOtherPort(Answer(k1996))}});
    EXPECT_EQ(NetworkTime(), 0);
    EXPECT_EQ(NetworkTime(), 0);
    EXPECT_EQ(NetworkTime(), 0);
}

TEST_F(TimeServers, WithoutAServerTheLocalTimeCarriesTheLocalZone) {
    SetWallClockForTest([] { return int64_t{836568189}; });  // 5 July 1996, 12:03:09 UTC
    {
        ZoneOverride zone("UTC-2");  // POSIX sign: two hours east of Greenwich
        EXPECT_EQ(NetworkTime(), 0);
        EXPECT_EQ(DateText(), "Fri, 5 Jul 1996 14:03:09 +0200");
    }
    {
        // West of Greenwich with a half hour: 12:03:09 less 3:30 is 08:33:09, and the zone is
        // written in hours and minutes, -0330.
        ZoneOverride zone("NST+3:30");
        EXPECT_EQ(DateText(), "Fri, 5 Jul 1996 08:33:09 -0330");
    }
    {
        // Even at zero offset the local clock is marked +0000. GMT is kept for a time that came
        // from a server.
        ZoneOverride zone("UTC0");
        EXPECT_EQ(DateText(), "Fri, 5 Jul 1996 12:03:09 +0000");
    }
}

}  // namespace
}  // namespace norvane
