// The scripted fakes themselves, spoken to with raw sockets: every other protocol test
// trusts what they record and how they fail.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "fakes/line_server.h"
#include "fakes/udp_responder.h"

namespace norvane::fakes {
namespace {

// The address is taken in network byte order and stored unchanged, while the port comes in host
// order and goes through htons. On a little-endian machine the default lies in memory as 7F 00 00
// 01, which is 127.0.0.1.
sockaddr_in Loopback(uint16_t port, uint32_t address = 0x0100007Fu) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = address;
    addr.sin_port = htons(port);
    return addr;
}

// A blocking client socket connected to the fake.
class RawClient {
public:
    explicit RawClient(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr = Loopback(port);
        // The result is kept instead of asserted, since a constructor cannot use ASSERT macros; a
        // test that cares asks Connected().
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { close(fd_); }
    bool Connected() const { return connected_; }
    // ASSERT_EQ returns from the function it stands in, so this must stay void. A short write
    // marks the test as failed but does not stop the test body.
    void Write(const std::string& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    // Everything until the server hangs up or nothing comes for a while.
    std::string ReadAll(int quietMs = 2000) {
        std::string out;
        char buffer[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // The quiet time starts anew for each poll, so it limits the gap between pieces and
            // not the whole read. Silence (0) and a poll error (-1) both end it with what has
            // arrived so far.
            if (poll(&p, 1, quietMs) <= 0) return out;
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    bool connected_ = false;
};

TEST(ScriptedLineServer, PlaysTheScriptAndRecordsEveryByte) {
    // Send adds the line end itself and SendRaw sends its bytes as given, which is why the CR LF
    // is written out only for the second reply.
    ScriptedLineServer server({Send("200 ready"), Expect("GROUP misc.test"), SendRaw("211 1\r\n"),
                               Close()});
    RawClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    client.Write("GROUP misc.test\r\n");
    EXPECT_EQ(client.ReadAll(), "200 ready\r\n211 1\r\n");
    EXPECT_TRUE(server.Finished());
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(server.Received(), "GROUP misc.test\r\n");
}

TEST(ScriptedLineServer, ExpectTakesBareLineFeedLinesAndKeepsRecordingAfterTheScript) {
    ScriptedLineServer server({Expect("HELO a"), Send("250 ok")});
    RawClient client(server.Port());
    client.Write("HELO a\n");
    // This script has no Close(), so the connection stays open and ReadAll can end only by
    // silence; 300 ms keeps that wait short.
    EXPECT_EQ(client.ReadAll(300), "250 ok\r\n");
    ASSERT_TRUE(server.Finished());
    client.Write("QUIT\r\n");
    const std::string all = "HELO a\nQUIT\r\n";
    // The server records on its own time, so the bytes may not be there right after the write.
    // This waits up to 400 times 5 ms, about two seconds, and the comparison below reports what is
    // missing.
    for (int i = 0; i < 400 && server.Received().size() < all.size(); ++i) usleep(5000);
    EXPECT_EQ(server.Received(), all);
}

TEST(ScriptedLineServer, AMismatchIsRecordedAndEndsTheConnection) {
    ScriptedLineServer server({Expect("USER fred"), Send("+OK")});
    RawClient client(server.Port());
    client.Write("USER jim\r\n");
    EXPECT_EQ(client.ReadAll(), "");  // hung up, "+OK" never sent
    EXPECT_FALSE(server.Finished());
    EXPECT_EQ(server.Failure(), "expected 'USER fred', got 'USER jim'");
}

TEST(ScriptedLineServer, AClientThatHangsUpBeforeTheLineIsAFailure) {
    ScriptedLineServer server({Expect("QUIT")});
    {
        RawClient client(server.Port());
        client.Write("QU");
    }
    EXPECT_FALSE(server.Finished());
    EXPECT_EQ(server.Failure(), "expected 'QUIT', got the end of the connection after 'QU'");
}

// The check is that the test ends at all: no client ever connects, and the destructor must still
// break off the wait.
TEST(ScriptedLineServer, DestroyingItWhileItWaitsForAClientReturns) {
    ScriptedLineServer server({Expect("never")});
    EXPECT_NE(server.Port(), 0);
}

// One datagram out, the datagrams that come back within a short while, with their sources.
struct Arrival {
    std::string bytes;
    sockaddr_in from;
};
std::vector<Arrival> Exchange(const ScriptedUdpResponder& responder, const std::string& request) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = Loopback(responder.Port(), responder.Address());
    sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::vector<Arrival> out;
    pollfd p{fd, POLLIN, 0};
    // Each arrival starts the 150 ms anew, and an exchange without an answer costs the full 150
    // ms.
    while (poll(&p, 1, 150) > 0) {
        char buffer[512];
        Arrival a{};
        // recvfrom overwrites the length with the size it stored, so it is set again for each
        // datagram.
        socklen_t len = sizeof a.from;
        ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&a.from), &len);
        if (n < 0) break;
        a.bytes.assign(buffer, static_cast<std::size_t>(n));
        out.push_back(a);
    }
    close(fd);
    return out;
}

TEST(ScriptedUdpResponder, AnswersEachRequestWithItsTurn) {
    // The outer list has one entry per request and the inner list holds the answers to it, sent in
    // order.
    ScriptedUdpResponder responder({
        {Answer("AB-as-given"), AnswerWithRequestId("..from-request"), AnswerWithWrongId("..wrong")},
        {},  // the second request gets no answer
    });
    ASSERT_EQ(responder.Failure(), "");
    auto first = Exchange(responder, std::string("\x12\x34query", 7));
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].bytes, "AB-as-given");
    // The first two bytes of the answer, the dots, are replaced by the first two of the request.
    // The literal is split because f is a hex digit and would otherwise be read as part of the
    // \x34 escape.
    EXPECT_EQ(first[1].bytes, "\x12\x34" "from-request");
    // The wrong id differs from the request's only in its second byte, 0x35 for 0x34.
    EXPECT_EQ(first[2].bytes, "\x12\x35" "wrong");
    for (const Arrival& a : first) EXPECT_EQ(ntohs(a.from.sin_port), responder.Port());
    EXPECT_TRUE(Exchange(responder, "again").empty());
    EXPECT_TRUE(Exchange(responder, "after the script").empty());
    // A request that gets no answer gives the sender nothing to wait on, so the count is awaited
    // before the recorded requests are compared.
    ASSERT_TRUE(responder.WaitForRequests(3));
    EXPECT_EQ(responder.Requests(), (std::vector<std::string>{std::string("\x12\x34query", 7),
                                                               "again", "after the script"}));
}

TEST(ScriptedUdpResponder, DecoysAnswerFromAnotherPortOrAddress) {
    ScriptedUdpResponder responder({{FromOtherPort(Answer("port")), FromOtherAddress(Answer("address"))}});
    auto got = Exchange(responder, "q");
    ASSERT_EQ(got.size(), 2u);
    // The first decoy keeps the address and changes only the port, so a receiver that compares
    // addresses alone would accept it.
    EXPECT_EQ(got[0].from.sin_addr.s_addr, responder.Address());
    EXPECT_NE(ntohs(got[0].from.sin_port), responder.Port());
    EXPECT_NE(got[1].from.sin_addr.s_addr, responder.Address());
    EXPECT_EQ(responder.Failure(), "");
}

}  // namespace
}  // namespace norvane::fakes
