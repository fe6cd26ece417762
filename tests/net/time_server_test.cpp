// Date stamps from a real RFC 868 time server (xinetd, started by tests/servers/time.sh).
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>

#include "core/text.h"
#include "net/date_stamp.h"
#include "net/driver.h"
#include "net/net_params.h"
#include "net_test_support.h"
#include "server_info.h"

namespace norvane {
namespace {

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
    const int64_t before = static_cast<int64_t>(time(nullptr));
    const int64_t t = NetworkTime();
    const int64_t after = static_cast<int64_t>(time(nullptr));
    EXPECT_GE(t, before - 1);
    EXPECT_LE(t, after + 1);
    EXPECT_EQ(FormatDottedAddress(GetNetInfo().currentTimeServer), info_["TIME_HOST"]);
}

TEST_F(RealTimeServer, DateTextIsAGmtHeaderDate) {
    const std::string text = DateText();
    static const std::regex kHeaderDate(
        "(Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9][0-9]? "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
        "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT");
    EXPECT_TRUE(std::regex_match(text, kHeaderDate)) << text;
}

}  // namespace
}  // namespace norvane
