// Dotted addresses and the network parameters taken from the command line, the environment
// and, where no key gives them, the host's resolv.conf.
#include "net/net_params.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "net/driver.h"
#include "net_test_support.h"

namespace norvane {
namespace {

// Octets first to last, as a human writes them.
constexpr uint32_t Octets(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // The first octet lands in the low byte, so Octets(10, 0, 0, 1) is 0x0100000A, the same layout
    // kLoopback has. Shifts bind tighter than |, so no parentheses are needed; an octet above 255
    // would spill into the next one.
    return a | b << 8 | c << 16 | d << 24;
}

TEST(DottedAddress, ParsesInPlaceAndStopsWhereTheNumbersEnd) {
    struct Case {
        std::string text;
        uint32_t before;
        uint32_t after;
        // One more than the index of the character that ended the parse, and 0 when no number was
        // read. In 1.2.3.4.5 the fourth dot has index 7, so the position is 8; in 10.1 the end of
        // the text has index 4, so it is 5.
        std::size_t position;
    };
    // Text after the numbers is no error: the parser keeps what it has and reports where it
    // stopped. An octet is cut to 8 bits instead of refused, so 300 gives 300 - 256 = 44. An empty
    // octet counts as 0, and a leading blank ends the parse before it begins.
    const std::vector<Case> cases = {
        {"10.0.0.1", 0, Octets(10, 0, 0, 1), 9},
        {"10.1", 0, Octets(10, 1, 0, 0), 5},                         // ends on the terminator
        {"1.2.3.4.5", 0, Octets(1, 2, 3, 4), 8},                     // on the fourth dot
        {"300.1.1.1", 0, Octets(44, 1, 1, 1), 10},                   // low 8 bits
        {"1..2", 0, Octets(1, 0, 2, 0), 5},
        {"10.0.0.5:2119", 0, Octets(10, 0, 0, 5), 9},                // on the colon
        {"10.1", Octets(9, 9, 9, 9), Octets(10, 1, 9, 9), 5},        // later octets kept
        {"65546.0.0.1", 0, Octets(10, 0, 0, 1), 12},                 // 16-bit accumulation
        {"news", Octets(9, 9, 9, 9), Octets(9, 9, 9, 9), 0},
        {"", Octets(9, 9, 9, 9), Octets(9, 9, 9, 9), 0},
        {" 10.0.0.1", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t address = c.before;
        // No row expects 99, so a position the parser failed to set shows up.
        std::size_t position = 99;
        ParseDottedAddress(c.text, address, position);
        EXPECT_EQ(address, c.after);
        EXPECT_EQ(position, c.position);
    }
    // This form starts from zero, so missing octets come out as 0, and a text with no number gives
    // 0, the same value as 0.0.0.0.
    EXPECT_EQ(AddressFromDotted("10.1"), Octets(10, 1, 0, 0));
    EXPECT_EQ(AddressFromDotted("news"), 0u);
}

TEST(DottedAddress, FormatsFirstOctetFirst) {
    EXPECT_EQ(FormatDottedAddress(Octets(10, 0, 0, 1)), "10.0.0.1");
    EXPECT_EQ(FormatDottedAddress(Octets(255, 255, 255, 0)), "255.255.255.0");
    EXPECT_EQ(FormatDottedAddress(0), "0.0.0.0");
}

// The first two servers, of either family, in the file's order, as the host's resolver
// takes them; a link-local one with a zone is passed over.
TEST(ResolvConf, TakesTheFirstTwoServersAndTheLastSearchLine) {
    ResolvConf conf = ParseResolvConf(
        "# written by hand\n"
        "nameserver ::1\n"
        "nameserver 10.0.0.53  # the office\n"
        "domain old.example\n"
        "nameserver\t10.0.1.53\n"
        "nameserver 10.0.2.53\n"
        "search dept.example.test\texample.test\n"
        "options ndots:2\n");
    EXPECT_EQ(conf.nameServers[0], 0u);
    EXPECT_EQ(conf.nameServers6[0].AddressText(), "::1");
    EXPECT_EQ(conf.nameServers[1], Octets(10, 0, 0, 53));
    EXPECT_FALSE(conf.nameServers6[1].HasAddress());
    EXPECT_TRUE(conf.hasSearchList);
    EXPECT_EQ(conf.searchList, "dept.example.test example.test");

    // Octets are range-checked here, unlike in ParseDottedAddress, which would turn 999 into 231.
    // The line is dropped, not cut, and leaves its slot empty.
    ResolvConf empty =
        ParseResolvConf("nameserver 10.0.0.999\nnameserver fe80::1%eth0\n; nothing else\n");
    EXPECT_EQ(empty.nameServers[0], 0u);
    EXPECT_FALSE(empty.nameServers6[0].HasAddress());
    EXPECT_FALSE(empty.hasSearchList);
}

class NetworkParameters : public testing::NetFixture {
protected:
    void SetUp() override {
        // The base class resets NetInfo and the hooks first. Then an empty file stands in for the
        // host's resolv.conf, so the servers of the machine running the tests cannot reach an
        // expectation.
        NetFixture::SetUp();
        resolvConf_ = ::testing::TempDir() + "norvane_resolv.conf";
        WriteResolvConf("");
        SetResolvConfPathForTest(resolvConf_);
    }
    void TearDown() override {
        SetResolvConfPathForTest("");
        std::remove(resolvConf_.c_str());
        // The arguments are held program-wide, so they are cleared here; otherwise the next test
        // in this process could still see them.
        SetProcessArguments({}, {});
        NetFixture::TearDown();
    }
    // The temporary stream is flushed and closed at the end of the statement, so the text is in
    // the file before the next Apply reads it. Opening truncates, so a second call replaces the
    // earlier text.
    void WriteResolvConf(const std::string& text) { std::ofstream(resolvConf_) << text; }
    // Applies the parameters of this command line and environment to a fresh record.
    std::string Apply(std::vector<std::string> parameters, std::vector<std::string> environment) {
        // Some tests call this more than once. Without the reset, a key absent from the second
        // call could keep its value from the first.
        ResetNetInfo();
        SetProcessArguments(std::move(parameters), std::move(environment));
        return ApplyNetworkParameters();
    }
    std::string resolvConf_;
};

TEST_F(NetworkParameters, EachKeyReachesItsField) {
    // Each address differs from the others, so a key that reached the wrong field would fail. 512
    // and 8192 lie within the accepted ranges and pass through unchanged.
    Apply({"-netmask=255.255.255.0", "-gateway=10.0.0.1", "-dns=10.0.0.53", "-dns2=10.0.1.53",
           "-time=10.0.0.37", "-time2=10.0.1.37", "-mss=512", "-rwin=8192",
           "-domain=dept.abc.xy,abc.xy"},
          {});
    const NetInfo& info = GetNetInfo();
    EXPECT_EQ(info.netmask, Octets(255, 255, 255, 0));
    EXPECT_EQ(info.gateway, Octets(10, 0, 0, 1));
    EXPECT_EQ(info.nameServers[0], Octets(10, 0, 0, 53));
    EXPECT_EQ(info.currentNameServer, Octets(10, 0, 0, 53));
    EXPECT_EQ(info.nameServers[1], Octets(10, 0, 1, 53));
    EXPECT_EQ(info.nameServers[2], 0u);
    EXPECT_EQ(info.timeServers[0], Octets(10, 0, 0, 37));
    EXPECT_EQ(info.currentTimeServer, Octets(10, 0, 0, 37));
    EXPECT_EQ(info.timeServers[1], Octets(10, 0, 1, 37));
    EXPECT_EQ(info.segmentSize, 512);
    EXPECT_EQ(info.receiveWindow, 8192);
    EXPECT_EQ(info.domainList, "dept.abc.xy,abc.xy");
}

TEST_F(NetworkParameters, AbsentKeysKeepTheInitialValues) {
    Apply({}, {});
    const NetInfo& info = GetNetInfo();
    EXPECT_EQ(info.netmask, 0u);
    EXPECT_EQ(info.gateway, 0u);
    EXPECT_EQ(info.nameServers[0], 0u);
    EXPECT_EQ(info.timeServers[0], 0u);
    // 1024 is both the starting segment size and the upper limit that a larger mss is cut to.
    EXPECT_EQ(info.segmentSize, 1024);
    EXPECT_EQ(info.receiveWindow, 4096);
    EXPECT_EQ(info.domainList, "");
}

TEST_F(NetworkParameters, LaterKeysWinAndTheCommandLineBeatsTheEnvironment) {
    // Command-line keys carry a dash and environment names do not. Of two keys for one field the
    // later one holds, so -dns-host beats -dns. The environment supplies mss, rwin and time2,
    // which the command line lacks, and its dns is passed over.
    Apply({"-dns=10.0.0.1", "-dns-host=10.0.0.2", "-gateway=10.0.0.3", "-mygateway=10.0.0.4",
           "-time=10.0.0.5", "-time-host=10.0.0.6"},
          {"mss=4000", "rwin=70000", "time2=10.0.0.7", "dns=10.9.9.9", "DOMAIN=other.program"});
    const NetInfo& info = GetNetInfo();
    EXPECT_EQ(info.nameServers[0], Octets(10, 0, 0, 2));
    EXPECT_EQ(info.currentNameServer, Octets(10, 0, 0, 2));
    EXPECT_EQ(info.gateway, Octets(10, 0, 0, 4));
    EXPECT_EQ(info.timeServers[0], Octets(10, 0, 0, 6));
    EXPECT_EQ(info.currentTimeServer, Octets(10, 0, 0, 6));
    EXPECT_EQ(info.timeServers[1], Octets(10, 0, 0, 7));
    EXPECT_EQ(info.segmentSize, 1024);    // 4000 clamped
    EXPECT_EQ(info.receiveWindow, 4464);  // low 16 bits of 70000
    // 8 is below the floor and is raised to 16; with the 4000 above, this pins the range at 16 to
    // 1024.
    Apply({"-mss=8"}, {});
    EXPECT_EQ(GetNetInfo().segmentSize, 16);
}

TEST_F(NetworkParameters, TheLocalAddressTextIsLowerCasedWithMyipWinning) {
    EXPECT_EQ(Apply({"-ip=Host.Example"}, {}), "host.example");
    // myip and ip are separate keys, and myip wins even from the environment against an ip on the
    // command line.
    EXPECT_EQ(Apply({"-ip=a"}, {"myip=B"}), "b");
    EXPECT_EQ(Apply({"-ip=a"}, {"MYIP=B"}), "a") << "upper-case names belong to other programs";
    EXPECT_EQ(Apply({}, {}), "");
}

// A name server key in brackets names an IPv6 server; it takes the slot a dotted one would.
TEST_F(NetworkParameters, NameServerKeysTakeIpv6AddressesInBrackets) {
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        std::string first6, second6;
        uint32_t first, second;
    };
    const std::vector<Case> cases = {
        {"dns in brackets", {"-dns=[::1]"}, "::1", "", 0, 0},
        {"dns-host and dns2", {"-dns-host=[2001:db8::53]", "-dns2=10.0.1.53"}, "2001:db8::53",
         "", 0, Octets(10, 0, 1, 53)},
        {"an IPv4 first, an IPv6 second", {"-dns=10.0.0.53", "-dns2=[::1]"}, "", "::1",
         Octets(10, 0, 0, 53), 0},
        {"a later dotted key replaces the IPv6 one", {"-dns=[::1]", "-dns-host=10.0.0.53"}, "",
         "", Octets(10, 0, 0, 53), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Apply(c.parameters, {});
        const NetInfo& info = GetNetInfo();
        EXPECT_FALSE(info.systemResolver);
        // A slot without an IPv6 address is compared as empty text, and AddressText is asked for
        // only when there is an address.
        EXPECT_EQ(info.nameServers6[0].HasAddress() ? info.nameServers6[0].AddressText() : "",
                  c.first6);
        EXPECT_EQ(info.nameServers6[1].HasAddress() ? info.nameServers6[1].AddressText() : "",
                  c.second6);
        EXPECT_EQ(info.nameServers[0], c.first);
        EXPECT_EQ(info.nameServers[1], c.second);
    }
    WriteResolvConf("nameserver ::1\nnameserver 10.0.1.53\n");
    Apply({}, {});
    EXPECT_EQ(GetNetInfo().nameServers6[0].AddressText(), "::1");
    EXPECT_EQ(GetNetInfo().nameServers[1], Octets(10, 0, 1, 53));
}

TEST_F(NetworkParameters, ResolvConfFillsOnlyWhatNoKeyGives) {
    WriteResolvConf("nameserver 10.0.0.53\nnameserver 10.0.1.53\nsearch example.test\n");
    Apply({}, {});
    EXPECT_EQ(GetNetInfo().nameServers[0], Octets(10, 0, 0, 53));
    EXPECT_EQ(GetNetInfo().currentNameServer, Octets(10, 0, 0, 53));
    EXPECT_EQ(GetNetInfo().nameServers[1], Octets(10, 0, 1, 53));
    EXPECT_EQ(GetNetInfo().domainList, "example.test");

    Apply({"-dns2=10.0.2.53"}, {});  // dns2 alone still takes the first from the file
    EXPECT_EQ(GetNetInfo().nameServers[0], Octets(10, 0, 0, 53));
    EXPECT_EQ(GetNetInfo().nameServers[1], Octets(10, 0, 2, 53));

    // The reverse of the dns2 case: a first server given by key keeps the file's servers out
    // altogether. A domain key with no value still counts as given, so the file's search list is
    // not used either.
    Apply({"-dns-host=127.0.0.53", "-domain="}, {});
    EXPECT_EQ(GetNetInfo().nameServers[0], Octets(127, 0, 0, 53));
    EXPECT_EQ(GetNetInfo().nameServers[1], 0u);  // not the file's second server
    EXPECT_EQ(GetNetInfo().domainList, "");

    // A missing file is treated like one that names no servers, not as an error.
    SetResolvConfPathForTest(::testing::TempDir() + "no_such_resolv.conf");
    Apply({}, {});
    EXPECT_EQ(GetNetInfo().nameServers[0], 0u);
}

}  // namespace
}  // namespace norvane
