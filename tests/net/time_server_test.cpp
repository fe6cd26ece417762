// Date stamps from a real RFC 868 time server (xinetd, started by tests/servers/time.sh).
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>

#include "core/text.h"
#include "net/date_stamp.h"
#include "net/driver.h"
#include "net/net_params.h"
#include "net_test_support.h"
#include "servers/server_info.h"

namespace norvane {
namespace {

// Asks a live time server for the time and checks both the number and the header text made from
// it. SetUp finds the server, then points the program at it through process arguments, which must
// be set before ApplyNetworkParameters puts them to use. TearDown undoes the arguments, the
// resolver path and the server index, since they are state outside the fixture that later tests
// would inherit.
class RealTimeServer : public testing::NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        info_ = testing::ServerInfo("time");
        NORVANE_REQUIRE_SERVER(info_, "TIME");
        ResetTimeServerIndex();
        SetResolvConfPathForTest(::testing::TempDir() + "norvane_no_resolv.conf");
        // Both keys name the same server: it sometimes drops a request that follows the
        // previous answer at once, and the second entry is the retry.
        SetProcessArguments({"-time=" + info_["TIME_HOST"], "-time2=" + info_["TIME_HOST"]}, {});
        ApplyNetworkParameters();
    }
    void TearDown() override {
        SetProcessArguments({}, {});
        SetResolvConfPathForTest("");
        ResetTimeServerIndex();
        NetFixture::TearDown();
    }
    std::map<std::string, std::string> info_;
};

TEST_F(RealTimeServer, GivesTheTimeOfThisMachine) {
    // The local clock is read on both sides of the request, so a slow answer widens the accepted
    // range. The extra second at each end allows for whole-second time stamps.
    const int64_t before = static_cast<int64_t>(time(nullptr));
    const int64_t t = NetworkTime();
    const int64_t after = static_cast<int64_t>(time(nullptr));
    EXPECT_GE(t, before - 1);
    EXPECT_LE(t, after + 1);
    // Shows that the time came from the configured server.
    EXPECT_EQ(FormatDottedAddress(GetNetInfo().currentTimeServer), info_["TIME_HOST"]);
}

// Day, date, time and zone in the header layout: "Mon, 1 Jan 1996 00:00:00 GMT".
bool IsGmtHeaderDate(const std::string& text) {
    std::istringstream in(text);
    std::string day, date, month, year, time, zone, rest;
    // Exactly six words are wanted; a seventh makes the second read succeed and the text is
    // refused.
    if (!(in >> day >> date >> month >> year >> time >> zone) || (in >> rest)) return false;
    const std::string days = "Sun, Mon, Tue, Wed, Thu, Fri, Sat,";
    const std::string months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    auto digits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    // The order of the tests matters: digits() rules out an empty date before date[0] is read, and
    // the size of time is checked before it is indexed and cut. Words hold no spaces, so one of
    // the right length found in a list is a whole name. The final rebuild catches doubled or outer
    // spaces, which the stream skips.
    return day.size() == 4 && days.find(day) != std::string::npos && digits(date) &&
           date.size() <= 2 && date[0] != '0' && month.size() == 3 &&
           months.find(month) != std::string::npos && digits(year) && year.size() == 4 &&
           time.size() == 8 && time[2] == ':' && time[5] == ':' &&
           digits(time.substr(0, 2) + time.substr(3, 2) + time.substr(6, 2)) && zone == "GMT" &&
           text == day + " " + date + " " + month + " " + year + " " + time + " GMT";
}

TEST_F(RealTimeServer, DateTextIsAGmtHeaderDate) {
    const std::string text = DateText();
    EXPECT_TRUE(IsGmtHeaderDate(text)) << text;
    EXPECT_FALSE(IsGmtHeaderDate("Mon, 01 Jan 1996 00:00:00 GMT"));
    EXPECT_FALSE(IsGmtHeaderDate("Mon, 1 Jan 1996 00:00:00 +0100"));
}

}  // namespace
}  // namespace norvane
