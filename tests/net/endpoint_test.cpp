// The endpoint value: the driver's 32-bit form in and out, the text forms, and the
// endpoint forms of the resolver and the line connection.
#include "net/endpoint.h"

#include <gtest/gtest.h>

#include "net/line_connection.h"
#include "net/resolver.h"
#include "net_test_support.h"

namespace norvane {
namespace {

TEST(EndpointTest, KeepsTheBytesInNetworkOrderAndWritesThemAsText) {
    const Endpoint v4 = Endpoint::FromIpv4(0x0302010Au, 119);  // 10.1.2.3: first octet lowest
    EXPECT_EQ(v4.family, AddressFamily::Ipv4);
    EXPECT_EQ(v4.bytes[0], 10);
    EXPECT_EQ(v4.bytes[3], 3);
    // The value comes back just as FromIpv4 took it: 0x0302010A holds 0A, 01, 02, 03 from its
    // lowest octet up, which is 10, 1, 2, 3 in bytes[0] to bytes[3].
    EXPECT_EQ(v4.Ipv4(), 0x0302010Au);
    EXPECT_TRUE(v4.HasAddress());
    EXPECT_EQ(v4.AddressText(), "10.1.2.3");
    EXPECT_EQ(v4.Text(), "10.1.2.3:119");

    const Endpoint unset;
    EXPECT_FALSE(unset.HasAddress());
    EXPECT_EQ(unset.AddressText(), "0.0.0.0");  // as the status line has always said

    Endpoint v6{AddressFamily::Ipv6, {0x20, 0x01, 0x0d, 0xb8}, 563};
    v6.bytes[15] = 1;
    EXPECT_TRUE(v6.HasAddress());
    // An IPv6 endpoint reads as 0 in the 32-bit form although it has an address, so a 0 from
    // Ipv4() does not mean that none is set.
    EXPECT_EQ(v6.Ipv4(), 0u);
    EXPECT_EQ(v6.AddressText(), "2001:db8::1");
    EXPECT_EQ(v6.Text(), "[2001:db8::1]:563");
    // Lowest octet first, 0xB80D0120 is 20 01 0d b8, the first four bytes of v6, and the port is
    // the same too. An equality that looked at those alone would fail here.
    EXPECT_NE(v6, Endpoint::FromIpv4(0xB80D0120u, 563));
}

class EndpointUseTest : public testing::NetFixture {};

TEST_F(EndpointUseTest, TheResolverAndTheConnectionTakeEndpoints) {
    Endpoint endpoint{.port = 119};
    // The endpoint is read as well as written: a port in the text replaces the one already there,
    // as 1190 replaces 119 below.
    ResolveHostPort("10.1.2.3", endpoint);
    EXPECT_EQ(endpoint, Endpoint::FromIpv4(0x0302010Au, 119));  // no port given: kept
    ResolveHostPort("127.0.0.1:1190", endpoint);
    EXPECT_EQ(endpoint, Endpoint::FromIpv4(0x0100007Fu, 1190));

    Endpoint v6{AddressFamily::Ipv6, {}, 119};
    v6.bytes[15] = 1;
    std::string name = "old";
    EXPECT_FALSE(AddressToName(v6, name));
    EXPECT_EQ(name, "old");
    LineConnection connection;
    EXPECT_FALSE(connection.Open(v6));
    EXPECT_FALSE(connection.Open(Endpoint{.port = 119}));  // not configured
}

TEST(HostTextTest, OnlyAWholeAddressIsAnAddress) {
    struct Case {
        const char* text;
        std::string host;
        // Needed beside the port, because "news:" and a text with no colon both give port 0 and
        // only this flag tells them apart.
        bool hasPort;
        uint16_t port;
        bool isAddress;
        std::string address;
    };
    // A bare ::1 keeps its colons as part of the address. Brackets are what let a port follow an
    // IPv6 address, and they are taken off the host even when a name stands inside them.
    const std::vector<Case> cases = {
        {"news.example.test", "news.example.test", false, 0, false, ""},
        {"news:119", "news", true, 119, false, ""},
        {"news:", "news", true, 0, false, ""},
        {"10.0.0.5:2119", "10.0.0.5", true, 2119, true, "10.0.0.5"},
        {"3com.example", "3com.example", false, 0, false, ""},  // a name, not 3.0.0.0
        {"10.1", "10.1", false, 0, false, ""},
        {"1.2.3.4.5", "1.2.3.4.5", false, 0, false, ""},
        {"[::1]:119", "::1", true, 119, true, "::1"},
        {"[2001:db8::1]", "2001:db8::1", false, 0, true, "2001:db8::1"},
        {"::1", "::1", false, 0, true, "::1"},
        {"[news]:119", "news", true, 119, false, ""},
        {"", "", false, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const HostText parsed = ParseHostText(c.text);
        EXPECT_EQ(parsed.host, c.host);
        EXPECT_EQ(parsed.hasPort, c.hasPort);
        EXPECT_EQ(parsed.port, c.port);
        EXPECT_EQ(parsed.isAddress, c.isAddress);
        if (c.isAddress) {
            EXPECT_EQ(parsed.address.AddressText(), c.address);
        }
    }
}

TEST(HostTextTest, AddressTextsNeedNoLookUpAndIpv6HasItsGreetingForm) {
    // The port in the text, 1190, wins over the 119 passed in; the text without a port further
    // down gets the 25 passed in.
    Lookup lookup = ResolveEndpoints("[::1]:1190", 119);
    ASSERT_EQ(lookup.result, LookupResult::Found);
    ASSERT_EQ(lookup.addresses.size(), 1u);
    EXPECT_EQ(lookup.addresses[0].Text(), "[::1]:1190");
    EXPECT_EQ(GreetingAddress(lookup.addresses[0]), "[IPv6:::1]");
    EXPECT_EQ(GreetingAddress(Endpoint::FromIpv4(0x0100007Fu, 25)), "127.0.0.1");
    EXPECT_EQ(ResolveEndpoints("127.0.0.1", 25).addresses.at(0).Text(), "127.0.0.1:25");

    const Endpoint a = Endpoint::FromIpv4(1, 0), b = Endpoint::FromIpv4(2, 0);
    Endpoint x{AddressFamily::Ipv6, {}, 0}, y{AddressFamily::Ipv6, {}, 0};
    x.bytes[15] = 1;
    y.bytes[15] = 2;
    // The family of the first entry leads, then the families take turns, each in its own order. In
    // the second list x is the only IPv6 entry, so b simply follows once x is used up.
    EXPECT_EQ(InterleaveFamilies({x, y, a, b}), (std::vector<Endpoint>{x, a, y, b}));
    EXPECT_EQ(InterleaveFamilies({a, b, x}), (std::vector<Endpoint>{a, x, b}));
}

}  // namespace
}  // namespace norvane
