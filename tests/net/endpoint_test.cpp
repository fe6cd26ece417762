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
    EXPECT_EQ(v6.Ipv4(), 0u);
    EXPECT_EQ(v6.AddressText(), "2001:db8::1");
    EXPECT_EQ(v6.Text(), "[2001:db8::1]:563");
    EXPECT_NE(v6, Endpoint::FromIpv4(0xB80D0120u, 563));
}

class EndpointUseTest : public testing::NetFixture {};

TEST_F(EndpointUseTest, TheResolverAndTheConnectionTakeEndpoints) {
    Endpoint endpoint{.port = 119};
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

}  // namespace
}  // namespace norvane
