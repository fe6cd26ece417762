// The resolver: queries and answer evaluation on plain bytes (bad answers included), then
// the exchange with scripted name servers: ids, sources, rotation, search list, hosts file.
#include "net/net_params.h"
#include "net/resolver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "dns_messages.h"
#include "fakes/udp_responder.h"
#include "net/driver.h"
#include "net_test_support.h"

namespace norvane {
namespace {

using namespace fakes;
using namespace testing;

// The span only views the string's bytes and copies nothing, so the string must outlive every use
// of the result.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

constexpr uint32_t Octets(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // The first octet goes into the low byte: Octets(127, 0, 0, 2) is 0x0200007F. NetInfo and the
    // scripted servers take addresses in this form.
    return a | b << 8 | c << 16 | d << 24;
}

TEST(DnsQuery, IsBuiltAsTheServerExpectsIt) {
    std::vector<uint8_t> q = BuildQuery(0x1234, "news.abc.xy", kTypeA);
    // The lengths 12 and 4 are spelled out because the literals contain zero bytes; without them
    // the string would end at the first one, after three bytes of the header. The header holds the
    // id high byte first, the recursion-desired flag and a count of one question; the last four
    // bytes are type A and class IN.
    const std::string expected = std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) +
                                 Labels("news.abc.xy") + std::string("\x00\x01\x00\x01", 4);
    EXPECT_EQ(std::string(q.begin(), q.end()), expected);
    // The octets are turned round because a reverse name runs from the most specific part to the
    // least.
    EXPECT_EQ(ReverseName(Octets(10, 1, 2, 3)), "3.2.1.10.IN-ADDR.ARPA");

    // Names that cannot be put into labels are never sent.
    for (const std::string& bad : std::vector<std::string>{"", "a..b", ".abc.xy", "news.", std::string(64, 'x') + ".xy",
                                  std::string(254, 'a')}) {
        // An empty vector is how BuildQuery refuses a name. A closing dot is refused too, so
        // callers have to strip it first, as the news.abc.xy. row of HostPortTexts shows
        // ResolveHostPort doing.
        EXPECT_TRUE(BuildQuery(1, bad, kTypeA).empty()) << bad;
    }
    // 63 characters is the longest label allowed, one less than the label refused above.
    EXPECT_FALSE(BuildQuery(1, std::string(63, 'x') + ".xy", kTypeA).empty());
}

TEST(DnsAnswer, TheLastAddressRecordWins) {
    struct Case {
        const char* name;
        std::string answer;
        bool found;
        uint32_t address;
    };
    // Each row is a complete message. The failing rows each spoil one thing: the response flag, a
    // count, a pointer, a length or the data size. A record with extra data still counts, since
    // its first four bytes make an address, while one with two bytes cannot. Where a count
    // promises more records than follow, the good A record already read is discarded as well.
    const std::vector<Case> cases = {
        {"one A record", AddressAnswer("news.abc.xy", {Record(kQuestionName, 1, A(10, 0, 0, 5))}),
         true, Octets(10, 0, 0, 5)},
        {"a CNAME, then the A record of its target",
         AddressAnswer("www.abc.xy", {Record(kQuestionName, 5, Labels("host.abc.xy")),
                                      Record(Labels("host.abc.xy"), 1, A(10, 0, 0, 7))}),
         true, Octets(10, 0, 0, 7)},
        {"two A records",
         AddressAnswer("news.abc.xy", {Record(kQuestionName, 1, A(10, 0, 0, 1)),
                                       Record(kQuestionName, 1, A(10, 0, 0, 2))}),
         true, Octets(10, 0, 0, 2)},
        {"an A record with more than four data bytes",
         AddressAnswer("news.abc.xy", {Record(kQuestionName, 1, A(10, 0, 0, 9) + "xx")}), true,
         Octets(10, 0, 0, 9)},
        {"no such name",
         AddressAnswer("news.abc.xy", {Record(kQuestionName, 1, A(10, 0, 0, 1))}, kNameError),
         false, 0},
        {"not a response", AddressAnswer("news.abc.xy", {Record(kQuestionName, 1, A(1, 1, 1, 1))}, 0x0100),
         false, 0},
        {"no records", AddressAnswer("news.abc.xy", {}), false, 0},
        {"only a CNAME", AddressAnswer("www.abc.xy", {Record(kQuestionName, 5, Labels("h.abc.xy"))}),
         false, 0},
        {"an A record with two data bytes",
         AddressAnswer("news.abc.xy", {Record(kQuestionName, 1, std::string("\x0a\x00", 2))}), false, 0},
        {"more answers counted than present",
         Header(kResponse, 1, 3) + Question("news.abc.xy", 1) + Record(kQuestionName, 1, A(10, 0, 0, 1)),
         false, 0},
        {"more questions counted than present",
         Header(kResponse, 2, 0) + Question("news.abc.xy", 1), false, 0},
        {"an owner pointer past the end",
         AddressAnswer("news.abc.xy", {Record(Pointer(400), 1, A(10, 0, 0, 1))}), false, 0},
        {"a data length past the end",
         Header(kResponse, 1, 1) + Question("news.abc.xy", 1) + kQuestionName + Word16(1) +
             Word16(1) + std::string("\0\0\x01\x2c", 4) + Word16(4) + std::string("\x0a\x00", 2),
         false, 0},
        {"a label running past the end", Header(kResponse, 1, 0) + "\x3fnews", false, 0},
        {"a header only", Header(kResponse, 0, 0), false, 0},
        {"less than a header", std::string("\x00\x01\x81\x80", 4), false, 0},
        {"nothing", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t address = Octets(9, 9, 9, 9);
        EXPECT_EQ(EvaluateAddressAnswer(Bytes(c.answer), address), c.found);
        EXPECT_EQ(address, c.found ? c.address : Octets(9, 9, 9, 9));
    }
}

TEST(DnsAnswer, EveryTruncationOfAGoodAnswerIsNotFound) {
    const std::string full =
        AddressAnswer("www.abc.xy", {Record(kQuestionName, 5, Labels("host.abc.xy")),
                                     Record(Labels("host.abc.xy"), 1, A(10, 0, 0, 7))});
    // The loop stops one byte short of the whole message. Even a cut right after the complete
    // CNAME record must fail, because the header still counts two answers.
    for (std::size_t length = 0; length < full.size(); ++length) {
        uint32_t address = 0;
        std::string cut = full.substr(0, length);  // its own allocation: ASan sees any overread
        EXPECT_FALSE(EvaluateAddressAnswer(Bytes(cut), address)) << length;
    }
}

std::string PtrAnswer(const std::string& data) {
    // Offsets in the table below depend on this layout: 12 header bytes, a 23-byte name and 4
    // bytes of type and class put the record at 39, and its 12 bytes before the data put the data
    // at 51. A different question name would shift them all.
    return Header(kResponse, 1, 1) + Question("3.2.1.10.IN-ADDR.ARPA", 12) +
           Record(kQuestionName, 12, data);
}

TEST(DnsAnswer, NameAnswersDecodeCompressedNamesSafely) {
    struct Case {
        const char* name;
        std::string answer;
        bool found;
        std::string result;
    };
    // In the row with a pointer to itself, the data starts at 51 and the label host takes 5 bytes,
    // so the pointer sits at 56 and names 56. In the next row the pointers sit at 25 and 27 and
    // name each other. Decoding must give up on both instead of looping. The long name has five
    // labels of 60, each allowed, but 304 characters in all.
    const std::vector<Case> cases = {
        {"plain labels", PtrAnswer(Labels("client.example.test")), true, "client.example.test"},
        // The question name starts at 12; its "IN-ADDR" label at 21; the record's data at 51.
        {"a label, then a pointer into the question", PtrAnswer("\x04host" + Pointer(21)), true,
         "host.IN-ADDR.ARPA"},
        {"a pointer to itself", PtrAnswer("\x04host" + Pointer(56)), false, ""},
        {"two pointers to each other",
         Header(kResponse, 0, 1) + Record(Labels("x"), 12, Pointer(27)) + Pointer(25), false, ""},
        {"a pointer past the end", PtrAnswer("\x04host" + Pointer(500)), false, ""},
        {"a label past the end", PtrAnswer("\x3fhost"), false, ""},
        {"the root name", PtrAnswer(std::string(1, '\0')), false, ""},
        {"a line break inside a label", PtrAnswer(Labels("evil\r\nMAIL FROM:<x>")), false, ""},
        {"a blank inside a label", PtrAnswer(Labels("two words")), false, ""},
        {"a name longer than a text", PtrAnswer(Labels(std::string(60, 'a') + "." + std::string(60, 'b') +
                                                        "." + std::string(60, 'c') + "." +
                                                        std::string(60, 'd') + "." + std::string(60, 'e'))),
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A rejected name must not be half written: the caller's text stays as it was even when
        // the first label, such as host, decoded well.
        std::string name = "unchanged";
        EXPECT_EQ(EvaluateNameAnswer(Bytes(c.answer), name), c.found);
        EXPECT_EQ(name, c.found ? c.result : "unchanged");
    }
}

TEST(DnsName, DecodingLeavesThePlaceAfterTheNameOrItsFirstPointer) {
    // abc.xy takes 8 bytes as labels, from 12 to 19, so the second name starts at 20. Its label
    // takes 5 bytes and its pointer 2, which puts the tail at 27.
    const std::string m = Header(kResponse, 0, 0) + Labels("abc.xy") + "\x04news" + Pointer(12) + "tail";
    std::size_t place = 12;
    std::string name;
    ASSERT_TRUE(DecodeName(Bytes(m), place, name));
    EXPECT_EQ(name, "abc.xy");
    EXPECT_EQ(place, 12u + 8);
    // The second call goes on from the place the first one left. After the jump back to 12 the
    // place must still follow the pointer, not the end of abc.xy, or a reader would take up the
    // next field in the wrong spot. The name is replaced, not appended to.
    ASSERT_TRUE(DecodeName(Bytes(m), place, name));
    EXPECT_EQ(name, "news.abc.xy");
    EXPECT_EQ(m.substr(place), "tail");
}

// Two scripted name servers on one port of two loopback addresses, a hosts file of its
// own, and the clock running fast enough that a ten-second wait takes a few slices.
class Resolving : public NetFixture {
protected:
    void SetUp() override {
        // The base class comes first because it resets NetInfo, where Servers later enters its
        // addresses. A hosts file left over from an earlier run is removed, so a test that writes
        // none finds none.
        NetFixture::SetUp();
        ResetResolverState();
        hosts_ = ::testing::TempDir() + "norvane_hosts";
        std::remove(hosts_.c_str());
        SetHostsPathForTest(hosts_);
    }
    void TearDown() override {
        ResetResolverState();
        std::remove(hosts_.c_str());
        NetFixture::TearDown();
    }
    // Name server 1 (127.0.0.1) and, when turns are given, name server 2 (127.0.0.2).
    void Servers(std::vector<UdpTurn> first, std::vector<UdpTurn> second = {}, bool useSecond = false) {
        one_ = std::make_unique<ScriptedUdpResponder>(std::move(first));
        // A failed ASSERT leaves this helper but not the test that called it, so the test body
        // runs on after the failure is recorded.
        ASSERT_EQ(one_->Failure(), "");
        SetDnsPortForTest(one_->Port());
        GetNetInfo().nameServers[0] = one_->Address();
        if (useSecond) {
            two_ = std::make_unique<ScriptedUdpResponder>(std::move(second), Octets(127, 0, 0, 2),
                                                          one_->Port());
            ASSERT_EQ(two_->Failure(), "");
            GetNetInfo().nameServers[1] = two_->Address();
        }
    }
    static std::vector<std::string> AskedNames(const ScriptedUdpResponder& server) {
        std::vector<std::string> names;
        for (const std::string& request : server.Requests()) {
            // The question name follows the 12-byte header. A request that does not decode is
            // entered as a question mark, so the list keeps one entry per request, in order of
            // arrival.
            std::size_t place = 12;
            std::string name;
            names.push_back(DecodeName(Bytes(request), place, name) ? name : "?");
        }
        return names;
    }
    static uint16_t IdOf(const std::string& request) {
        // Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
        // otherwise turn negative and overwrite the high byte. The request must hold at least two
        // bytes.
        return static_cast<uint16_t>(static_cast<uint8_t>(request[0]) << 8 | static_cast<uint8_t>(request[1]));
    }
    void WriteHosts(const std::string& text) { std::ofstream(hosts_) << text; }

    std::unique_ptr<ScriptedUdpResponder> one_, two_;
    std::string hosts_;
};

UdpReply Found(const std::string& name, uint32_t address) {
    // The address is taken apart low byte first, the reverse of Octets. The name also goes into
    // the question of the answer, and the resolver compares that with what it asked.
    return AnswerWithRequestId(AddressAnswer(
        name, {Record(kQuestionName, 1,
                      A(address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF, address >> 24))}));
}
UdpReply NoSuchName(const std::string& name) {
    return AnswerWithRequestId(AddressAnswer(name, {}, kNameError));
}

TEST_F(Resolving, EveryQueryCarriesAnIdOfItsOwnForwardAndReverse) {
    // Each inner list is the server's turn for one request, so the order here must match the order
    // of the look-ups below.
    Servers({{Found("news", Octets(10, 0, 0, 5))},
             {AnswerWithRequestId(PtrAnswer(Labels("client.example.test")))},
             {Found("mail", Octets(10, 0, 0, 6))}});
    uint32_t address = 0;
    EXPECT_TRUE(QueryAddress("news", address));
    EXPECT_EQ(address, Octets(10, 0, 0, 5));
    std::string name;
    EXPECT_TRUE(AddressToName(Octets(10, 1, 2, 3), name));
    EXPECT_EQ(name, "client.example.test");
    EXPECT_TRUE(QueryAddress("mail", address));
    const auto requests = one_->Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The expected query is rebuilt with the id that was actually sent, so every other byte can be
    // compared although the id cannot be foretold.
    const std::vector<uint8_t> first = BuildQuery(IdOf(requests[0]), "news", kTypeA);
    EXPECT_EQ(requests[0], std::string(first.begin(), first.end()));
    EXPECT_EQ(AskedNames(*one_)[1], "3.2.1.10.IN-ADDR.ARPA");
    // Random, not counted: a forger who saw none of them cannot tell the next one. Three
    // ids in a row from 1 (or any other start) would be the old counter.
    const uint16_t a = IdOf(requests[0]), b = IdOf(requests[1]), c = IdOf(requests[2]);
    // Both steps must be checked together. With evenly spread ids a single step of one turns up by
    // chance once in 65536 runs, two in a row about once in four thousand million. The casts let
    // 65535 be followed by 0.
    EXPECT_FALSE(b == static_cast<uint16_t>(a + 1) && c == static_cast<uint16_t>(b + 1));
    EXPECT_EQ(GetNetInfo().currentNameServer, one_->Address());
}

TEST_F(Resolving, OnlyTheServerAskedWithTheQuerysIdIsHeard) {
    // Each reading of the clock moves it 250 ms, so a ten-second wait is over after about 40
    // readings.
    SteppingClock clock(250);
    struct Case {
        const char* name;
        UdpTurn turn;
        bool found;
    };
    const std::vector<Case> cases = {
        {"a wrong id", {AnswerWithWrongId(AddressAnswer("news", {Record(kQuestionName, 1, A(6, 6, 6, 6))}))}, false},
        {"another port", {FromOtherPort(Found("news", Octets(6, 6, 6, 6)))}, false},
        {"another address", {FromOtherAddress(Found("news", Octets(6, 6, 6, 6)))}, false},
        {"a decoy, then the real answer",
         {AnswerWithWrongId(AddressAnswer("news", {Record(kQuestionName, 1, A(6, 6, 6, 6))})),
          FromOtherPort(Found("news", Octets(6, 6, 6, 6))), Found("news", Octets(10, 0, 0, 5))},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the resolver remembers from the previous row is cleared, and Servers then puts a
        // new responder in place of the old one.
        ResetResolverState();
        Servers({c.turn});
        uint32_t address = 0;
        // Milliseconds looks at the clock without moving it, so the difference below counts only
        // the steps taken during the query.
        const uint64_t start = clock.Milliseconds();
        // A reply that does not fit is skipped and the wait goes on. In the last row both decoys
        // and the real answer belong to one turn, so a single request must be enough to get
        // 10.0.0.5.
        EXPECT_EQ(QueryAddress("news", address), c.found);
        EXPECT_EQ(address, c.found ? Octets(10, 0, 0, 5) : 0u);
        if (!c.found) {
            EXPECT_GE(clock.Milliseconds() - start, 10000u);  // waited out the time-out
        }
        EXPECT_EQ(one_->Failure(), "");
    }
}

TEST_F(Resolving, TheServerThatAnsweredIsAskedFirstNextTime) {
    SteppingClock clock(250);
    // The first server has no turns and stays silent, so the first query has to wait out its time
    // before it goes to the second.
    Servers({}, {{Found("news", Octets(10, 0, 0, 5))}, {Found("mail", Octets(10, 0, 0, 6))}}, true);
    uint32_t address = 0;
    EXPECT_TRUE(QueryAddress("news", address));
    // The server that answered becomes the current one, and the next query starts from it.
    EXPECT_EQ(GetNetInfo().currentNameServer, two_->Address());
    EXPECT_TRUE(QueryAddress("mail", address));
    EXPECT_EQ(address, Octets(10, 0, 0, 6));
    // Both requests must have been noted by the responder before they are counted.
    ASSERT_TRUE(two_->WaitForRequests(2));
    EXPECT_EQ(one_->Requests().size(), 1u);  // the silent first server was asked once only
    EXPECT_EQ(two_->Requests().size(), 2u);
}

TEST_F(Resolving, AServerThatFailsOrRefusesPassesTheQueryToTheNextOne) {
    struct Case {
        const char* name;
        uint16_t flags;
        bool secondAsked;
    };
    // The first server replies in all rows, so unlike the silent server above no time-out is
    // involved and the clock can run at its real speed.
    const std::vector<Case> cases = {
        {"server failure", kServerFailure, true},
        {"refused", 0x8185, true},
        // "No such name" is an answer: another server would only say the same.
        {"no such name", kNameError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetResolverState();
        // New servers in each row start with no requests, so the count at the end belongs to this
        // row alone.
        Servers({{AnswerWithRequestId(AddressAnswer("news", {}, c.flags))}},
                {{Found("news", Octets(10, 0, 0, 5))}}, true);
        uint32_t address = 0;
        EXPECT_EQ(QueryAddress("news", address), c.secondAsked);
        EXPECT_EQ(address, c.secondAsked ? Octets(10, 0, 0, 5) : 0u);
        EXPECT_EQ(two_->Requests().size(), c.secondAsked ? 1u : 0u);
    }
}

TEST_F(Resolving, AnAnswerToAnotherQuestionIsNotTheAnswer) {
    SteppingClock clock(250);
    // The right id from the right server, but for another name: passed over like a decoy.
    Servers({{Found("evil", Octets(6, 6, 6, 6)), Found("news", Octets(10, 0, 0, 5))}});
    uint32_t address = 0;
    EXPECT_TRUE(QueryAddress("NEWS", address));  // names compare without regard to case
    EXPECT_EQ(address, Octets(10, 0, 0, 5));
}

TEST_F(Resolving, TheSearchListIsTriedInOrderThenTheBareName) {
    GetNetInfo().domainList = "dept.abc.xy,abc.xy";
    // Each no-such-name reply moves the search on to the next name in the list. With the list
    // dept.abc.xy,abc.xy the two longer names come first and the bare one last.
    Servers({{NoSuchName("news.dept.abc.xy")}, {NoSuchName("news.abc.xy")}, {Found("news", Octets(10, 0, 0, 5))}});
    uint32_t address = 0;
    uint16_t port = 119;
    // The text has no colon, so the port passed in must come back as it was.
    ResolveHostPort("news", address, port);
    EXPECT_EQ(address, Octets(10, 0, 0, 5));
    EXPECT_EQ(port, 119);
    EXPECT_EQ(AskedNames(*one_), (std::vector<std::string>{"news.dept.abc.xy", "news.abc.xy", "news"}));
}

TEST_F(Resolving, HostPortTexts) {
    SteppingClock clock(250);
    struct Case {
        std::string text;
        std::vector<std::string> asked;
        uint32_t address;
        uint16_t port;
    };
    // A colon replaces the port passed in, 25, with the digits after it, up to the first other
    // character: 2x gives 2, and no digits give 0. A closing dot is stripped and turns the search
    // list off. Full dotted addresses ask no server, hence their empty lists.
    const std::vector<Case> cases = {
        {"news.abc.xy.", {"news.abc.xy"}, Octets(10, 0, 0, 5), 25},  // no search list
        {"news:119", {"news.abc.xy"}, Octets(10, 0, 0, 5), 119},
        {"news:", {"news.abc.xy"}, Octets(10, 0, 0, 5), 0},
        {"news:2x", {"news.abc.xy"}, Octets(10, 0, 0, 5), 2},
        {"10.0.0.5:2119", {}, Octets(10, 0, 0, 5), 2119},
        {"10.0.0.5", {}, Octets(10, 0, 0, 5), 25},
        // A digit first is no address unless the whole text is one.
        {"3com.abc.xy.", {"3com.abc.xy"}, 0, 25},
        {"10.1", {"10.1.abc.xy", "10.1"}, 0, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ResetResolverState();
        GetNetInfo().domainList = "abc.xy";
        // The script is the same for all rows. For 3com.abc.xy and 10.1.abc.xy the first reply
        // answers another question, so it is skipped and the query times out; this is why the test
        // needs the fast clock. For 10.1 the second turn then refuses the bare name.
        Servers({{Found("news.abc.xy", Octets(10, 0, 0, 5))}, {NoSuchName("10.1")}});
        uint32_t address = 0;
        uint16_t port = 25;
        ::testing::internal::CaptureStdout();
        // The rows that find nothing print an error line, which is captured to keep it out of the
        // test's own output.
        ResolveHostPort(c.text, address, port);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(AskedNames(*one_), c.asked);
    }
}

TEST_F(Resolving, ANameNobodyKnowsLeavesTheAddressAndSaysSo) {
    GetNetInfo().domainList = "abc.xy";
    Servers({{NoSuchName("ghost.abc.xy")}, {NoSuchName("ghost")}});
    uint32_t address = Octets(9, 9, 9, 9);
    std::size_t position = 0;
    ::testing::internal::CaptureStdout();
    // The position ends just past the colon, ready for the port digits: the colon of ghost:119 has
    // index 5, so it is 6. The error line names the host without the port and comes once, though
    // two names were asked.
    ResolveName("ghost:119", address, position);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error - unable to locate ghost\n");
    EXPECT_EQ(address, Octets(9, 9, 9, 9));
    EXPECT_EQ(position, 6u);
}

TEST_F(Resolving, WithoutNameServersNothingIsSentAndTheHostsFileIsTheLastResort) {
    // The ::1 line names news first but holds no IPv4 address, so it is passed over. Of the two
    // IPv4 lines for news the earlier wins, names match in any case, and every name on a line
    // counts.
    WriteHosts("# comment\n::1 news\n10.0.0.9\tNews.Example.Test news  # office\n10.0.0.10 news\n");
    SteppingClock clock(250);
    const uint64_t start = clock.Milliseconds();
    uint32_t address = 0;
    std::size_t position = 0;
    ::testing::internal::CaptureStdout();
    ResolveName("news", address, position);
    // The closing dot is dropped before the hosts file is searched.
    ResolveName("news.example.test.", address, position);
    // Silence shows that both look-ups succeeded; the address alone would not, since the second
    // could leave the first one's result in place.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(address, Octets(10, 0, 0, 9));
    // At 250 ms a reading, staying under 2000 allows fewer than eight readings, far from one
    // ten-second wait.
    EXPECT_LT(clock.Milliseconds() - start, 2000u);  // no waiting on servers that are not there

    ::testing::internal::CaptureStdout();
    // An empty name is reported like any unknown one, which leaves nothing after the blank in the
    // error line.
    ResolveName("", address, position);
    ResolveName("other", address, position);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error - unable to locate \nError - unable to locate other\n");
}

TEST_F(Resolving, AnUnusableReverseAnswerIsNotANameAndWritesNoErrorLine) {
    Servers({{AnswerWithRequestId(PtrAnswer(Labels("evil\r\nRCPT TO:<x>")))}});
    std::string name = "site";
    ::testing::internal::CaptureStdout();
    // The reply has the right id and question, but its name holds a line break and is refused as a
    // whole. A reverse look-up reports that by its return value alone, unlike ResolveName, which
    // prints a line.
    EXPECT_FALSE(AddressToName(Octets(10, 1, 2, 3), name));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(name, "site");
}

TEST_F(Resolving, TheHostsResolverAnswersOffTheWaitAndCancelEndsTheWait) {
    GetNetInfo().systemResolver = true;
    // The real one first: localhost is known to every host's resolver.
    Lookup lookup = ResolveEndpoints("localhost:119", 25);
    ASSERT_EQ(lookup.result, LookupResult::Found);
    // How many addresses localhost has, and of which family, depends on the host, so the loop
    // accepts either loopback. The 119 in the text must replace the default 25 in each of them.
    for (const Endpoint& e : lookup.addresses) {
        EXPECT_TRUE(e.AddressText() == "127.0.0.1" || e.AddressText() == "::1") << e.AddressText();
        EXPECT_EQ(e.port, 119);
    }

    // One that never answers until the test lets it: the wait pumps and ends on Cancel.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    // The look-up is still blocked when the cancelled wait returns, so it shares ownership of the
    // gate. A plain local captured by reference could be gone before the look-up wakes.
    auto gate = std::make_shared<Gate>();
    SetSystemLookupForTest([gate](const std::string&, std::vector<Endpoint>& found) {
        std::unique_lock<std::mutex> lock(gate->mutex);
        // The condition is tested before sleeping and after each wake-up, so a gate already open,
        // or a wake-up without cause, does no harm.
        gate->opened.wait(lock, [&] { return gate->open; });
        found.push_back(Endpoint::FromIpv4(Octets(10, 0, 0, 5), 0));
        return true;
    });
    int pumped = 0;
    SetPumpHook([&pumped] { ++pumped; });
    // Cancel is reported from the third pump on. If the wait did not pump while the look-up was
    // blocked, it could not end here.
    SetWaitCancelHook([&pumped] { return pumped >= 3; });
    ::testing::internal::CaptureStdout();
    lookup = ResolveEndpoints("slow.example.test", 119);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // Cancel is no failed look-up
    EXPECT_EQ(lookup.result, LookupResult::Cancelled);
    EXPECT_GE(pumped, 3);
    {
        // The flag is set under the lock, so the look-up cannot test it, find it closed and then
        // go to sleep after the notification has passed.
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();

    // Without Cancel the answer is taken when it comes.
    SetWaitCancelHook(nullptr);
    SetSystemLookupForTest([](const std::string& host, std::vector<Endpoint>& found) {
        if (host != "news.example.test") return false;
        // The look-up supplies port 0; the 119 in the expected text shows that ResolveEndpoints
        // fills in the port itself.
        found.push_back(Endpoint::FromIpv4(Octets(10, 0, 0, 5), 0));
        return true;
    });
    lookup = ResolveEndpoints("news.example.test", 119);
    ASSERT_EQ(lookup.result, LookupResult::Found);
    EXPECT_EQ(lookup.addresses.at(0).Text(), "10.0.0.5:119");
    ::testing::internal::CaptureStdout();
    // A look-up that returns false is a real failure: it gives NotFound and prints the error line,
    // which the cancelled wait above must not do.
    EXPECT_EQ(ResolveEndpoints("ghost", 119).result, LookupResult::NotFound);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error - unable to locate ghost\n");
    SetSystemLookupForTest(nullptr);
}

// A name whose first label begins with a digit is a name: it is looked up (through the
// host's resolver, and through the stub when name servers are given) and, when nobody knows
// it, ends in the error line, never in an address made of its leading digits (3.0.0.0).
TEST_F(Resolving, ANameThatStartsWithADigitIsLookedUpAsAName) {
    GetNetInfo().systemResolver = true;
    ::testing::internal::CaptureStdout();
    // The invalid top-level domain is reserved and has no hosts, so the real resolver can be asked
    // without depending on what the network knows.
    const Lookup lookup = ResolveEndpoints("3com.invalid:119", 25);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error - unable to locate 3com.invalid\n");
    EXPECT_EQ(lookup.result, LookupResult::NotFound);
    // The host comes back without its port even when nothing was found.
    EXPECT_EQ(lookup.host, "3com.invalid");
    EXPECT_TRUE(lookup.addresses.empty());

    GetNetInfo().systemResolver = false;
    // The search list is empty after the reset, so the stub asks for the bare name only and one
    // turn is enough.
    Servers({{NoSuchName("3com.invalid")}});
    uint32_t address = 0;
    std::size_t position = 0;
    ::testing::internal::CaptureStdout();
    ResolveName("3com.invalid:119", address, position);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error - unable to locate 3com.invalid\n");
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(AskedNames(*one_), std::vector<std::string>{"3com.invalid"});
}

// A name server given by its IPv6 address is asked over IPv6, as an IPv4 one is over IPv4.
TEST_F(Resolving, AnIpv6NameServerIsAsked) {
    // Servers sets up IPv4 responders, so this test makes its own on the IPv6 loopback and enters
    // its port and address by hand.
    ScriptedUdpResponder six({{Found("news.example.test", Octets(10, 0, 0, 7))}},
                             ScriptedUdpResponder::Ipv6Loopback{});
    ASSERT_EQ(six.Failure(), "");
    SetDnsPortForTest(six.Port());
    Endpoint loopback;
    ASSERT_TRUE(ParseIpv6Server("[::1]", loopback));
    // A slot holds one family: the IPv4 entry is 0, and the IPv6 entry in the same place names the
    // server.
    GetNetInfo().nameServers[0] = 0;
    GetNetInfo().nameServers6[0] = loopback;
    uint32_t address = 0;
    EXPECT_TRUE(QueryAddress("news.example.test", address));
    // Only the transport is IPv6. The question is still for an A record, so the result is an IPv4
    // address.
    EXPECT_EQ(address, Octets(10, 0, 0, 7));
    EXPECT_EQ(AskedNames(six), std::vector<std::string>{"news.example.test"});
}

}  // namespace
}  // namespace norvane
