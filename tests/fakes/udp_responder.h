// Scripted UDP responders for the resolver and time-client tests: every request datagram
// is recorded and answered by the next turn of the script (or not at all).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvane::fakes {

struct UdpReply {
    enum class Id { AsGiven, FromRequest, Wrong };
    enum class Source { Same, OtherPort, OtherAddress };
    std::string bytes;
    // FromRequest and Wrong overwrite the first two bytes: with the request's own first two
    // bytes (a DNS id), or with that id plus one.
    Id id = Id::AsGiven;
    // OtherPort answers from another port of the same address, OtherAddress from the same
    // port of another loopback address.
    Source source = Source::Same;
};

UdpReply Answer(std::string bytes);
UdpReply AnswerWithRequestId(std::string bytes);
UdpReply AnswerWithWrongId(std::string bytes);
UdpReply FromOtherPort(UdpReply reply);
UdpReply FromOtherAddress(UdpReply reply);

// What one request gets, in order; an empty turn leaves the request unanswered, and so
// does every request after the last turn.
using UdpTurn = std::vector<UdpReply>;

class ScriptedUdpResponder {
public:
    // address as the program holds it (low byte first octet); port 0 takes a free one.
    explicit ScriptedUdpResponder(std::vector<UdpTurn> turns, uint32_t address = 0x0100007Fu,
                                  uint16_t port = 0);
    // The same on [::1] (Address() is then 0; FromOtherAddress is not offered there).
    struct Ipv6Loopback {};
    ScriptedUdpResponder(std::vector<UdpTurn> turns, Ipv6Loopback, uint16_t port = 0);
    ~ScriptedUdpResponder();
    ScriptedUdpResponder(const ScriptedUdpResponder&) = delete;
    ScriptedUdpResponder& operator=(const ScriptedUdpResponder&) = delete;

    uint16_t Port() const;
    uint32_t Address() const;
    // Every datagram received, in order.
    std::vector<std::string> Requests() const;
    // Waits (up to timeoutMs) until at least count requests have arrived.
    bool WaitForRequests(std::size_t count, int timeoutMs = 5000);
    // Empty unless the responder could not be set up or could not answer.
    std::string Failure() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace norvane::fakes
