// The resolver against a real name server (dnsmasq, started by tests/servers/dns.sh).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "net/driver.h"
#include "net/net_params.h"
#include "net/resolver.h"
#include "net_test_support.h"
#include "servers/server_info.h"

namespace norvane {
namespace {

class RealNameServer : public testing::NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        info_ = testing::ServerInfo("dns");
        NORVANE_REQUIRE_SERVER(info_, "DNS");
        ResetResolverState();
        // Never the host's own configuration: it names a server that is not on loopback.
        SetResolvConfPathForTest(::testing::TempDir() + "norvane_no_resolv.conf");
        SetHostsPathForTest(::testing::TempDir() + "norvane_no_hosts");
        SetProcessArguments({"-dns=" + info_["DNS_HOST"], "-domain=" + info_["DNS_SEARCH"]}, {});
        ApplyNetworkParameters();
    }
    void TearDown() override {
        SetProcessArguments({}, {});
        SetResolvConfPathForTest("");
        ResetResolverState();
        NetFixture::TearDown();
    }
    std::map<std::string, std::string> info_;
};

TEST_F(RealNameServer, NamesResolveThroughTheSearchListInOrder) {
    struct Case {
        std::string text;
        std::string address;
        uint16_t port;
    };
    const std::vector<Case> cases = {
        {"news:119", "192.0.2.5", 119},             // under the second search domain
        {"mail", "192.0.2.6", 25},                  // under the first
        {"both", "192.0.2.3", 25},                  // in both: the first domain wins
        {"both.example.test.", "192.0.2.4", 25},    // trailing dot: asked as it stands
        {"www.example.test.:2119", "192.0.2.5", 2119},  // a CNAME, then its A record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t address = 0;
        uint16_t port = 25;
        ResolveHostPort(c.text, address, port);
        EXPECT_EQ(FormatDottedAddress(address), c.address);
        EXPECT_EQ(port, c.port);
    }
}

TEST_F(RealNameServer, AnUnknownNameIsReportedAndLeavesTheAddress) {
    uint32_t address = AddressFromDotted("10.9.9.9");
    std::size_t position = 0;
    ::testing::internal::CaptureStdout();
    ResolveName("nosuch", address, position);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error - unable to locate nosuch\n");
    EXPECT_EQ(FormatDottedAddress(address), "10.9.9.9");
}

TEST_F(RealNameServer, TheLoopbackAddressHasAName) {
    std::string name;
    ASSERT_TRUE(AddressToName(AddressFromDotted("127.0.0.1"), name));
    EXPECT_EQ(name, "client.example.test");
    EXPECT_FALSE(AddressToName(AddressFromDotted("127.0.0.99"), name));
}

TEST_F(RealNameServer, AnIpv6OnlyNameAndATruncatedAnswerAreFound) {
    Lookup six = ResolveEndpoints("six.example.test.:119", 25);
    ASSERT_EQ(six.result, LookupResult::Found);
    ASSERT_EQ(six.addresses.size(), 1u);
    EXPECT_EQ(six.addresses[0].Text(), "[2001:db8::6]:119");

    // Forty A records do not fit 512 bytes: only the TCP answer has them all.
    Lookup big = ResolveEndpoints("big.example.test.", 119);
    ASSERT_EQ(big.result, LookupResult::Found);
    EXPECT_EQ(big.addresses.size(), 40u);
}

}  // namespace
}  // namespace norvane
