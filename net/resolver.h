// Host names to addresses: the host's own resolver (getaddrinfo, off the UI thread) when the
// user names no name server, else a DNS stub resolver over the driver's UDP endpoints, with
// the name-server rotation and search list of NetInfo and /etc/hosts as the last resort.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/endpoint.h"

namespace norvane {

// What a failed look-up writes, followed by the host name; protocols that give up for want
// of an address say the same.
inline constexpr const char* kUnableToLocate = "Error - unable to locate ";

// A host setting taken apart: "news", "news:119", "10.0.0.5:119", "[2001:db8::1]:563",
// "::1". Only a whole address is an address (four dotted decimal parts, or IPv6, in
// brackets when a port follows); "3com.example" and "10.1" are names.
struct HostText {
    std::string host;  // without brackets
    bool hasPort = false;
    uint16_t port = 0;  // the digits after ':' (16-bit accumulation; none gives 0)
    bool isAddress = false;
    Endpoint address;  // when isAddress; its port is port
};
HostText ParseHostText(std::string_view text);

enum class LookupResult { Found, NotFound, Cancelled };
struct Lookup {
    LookupResult result = LookupResult::NotFound;
    std::string host;                 // the host part as written
    std::vector<Endpoint> addresses;  // IPv6 and IPv4 interleaved, each with the port
};
// Every address of the host part of text, with the port the text names or else port. The
// error line is written when nothing is found (not after Cancel). Waits end on Cancel.
Lookup ResolveEndpoints(const std::string& text, uint16_t port);
// Puts them in the order they are tried: alternately one family and the other, beginning
// with the family of the first.
std::vector<Endpoint> InterleaveFamilies(const std::vector<Endpoint>& addresses);

void ResolveHostPort(const std::string& text, uint32_t& address, uint16_t& port);
// The same on an endpoint: a text without ":port" keeps its port, a failed look-up its address.
void ResolveHostPort(const std::string& text, Endpoint& endpoint);
void ResolveName(const std::string& text, uint32_t& address, std::size_t& position);
bool QueryAddress(const std::string& name, uint32_t& address);
bool AddressToName(uint32_t address, std::string& name);
// The name of an endpoint's address: the host's resolver when the user names no name
// server, else a PTR query (in-addr.arpa or ip6.arpa).
bool AddressToName(const Endpoint& endpoint, std::string& name);
// How the SMTP greeting names a host without a name (RFC 5321): the dotted IPv4 text,
// or [IPv6:2001:db8::1].
std::string GreetingAddress(const Endpoint& endpoint);
// buffer holds kDnsMessageSize bytes: the query of length bytes, and then the answer.
bool ExchangeQuery(uint8_t* buffer, uint16_t& length);

inline constexpr std::size_t kDnsMessageSize = 512;
inline constexpr uint16_t kTypeA = 1;
inline constexpr uint16_t kTypePtr = 12;
inline constexpr uint16_t kTypeAaaa = 28;

// Message building and answer evaluation, apart from I/O. Never reads outside the answer:
// a name, record or compression offset that runs past it, or a compression loop, makes
// the answer count as not found.
std::vector<uint8_t> BuildQuery(uint16_t id, std::string_view name, uint16_t type);
bool EvaluateAddressAnswer(std::span<const uint8_t> answer, uint32_t& address);
bool EvaluateNameAnswer(std::span<const uint8_t> answer, std::string& name);
// Every A (type kTypeA) or AAAA (kTypeAaaa) record, in the order of the answer.
bool EvaluateAddresses(std::span<const uint8_t> answer, uint16_t type, uint16_t port,
                       std::vector<Endpoint>& addresses);
// True when the answer's question is the query's (name without regard to case, type,
// class): an answer to another question is not the answer, whatever its id.
bool AnswersQuestion(std::span<const uint8_t> query, std::span<const uint8_t> answer);
// Decodes the name at place and leaves place just past it (past the first pointer when the
// name is compressed).
bool DecodeName(std::span<const uint8_t> message, std::size_t& place, std::string& name);
// 10.1.2.3 gives 3.2.1.10.IN-ADDR.ARPA.
std::string ReverseName(uint32_t address);
// 2001:db8::1 gives 1.0.0.0...8.b.d.0.1.0.0.2.ip6.arpa.
std::string ReverseName(const Endpoint& endpoint);
// The address of a name in a hosts file's text, first line first.
bool FindInHosts(std::string_view hostsText, std::string_view name, uint32_t& address);

// Resets the query id, the name-server index and the test settings below.
void ResetResolverState();
// Tests ask fake name servers on a port of their own and read a hosts file of their own.
void SetDnsPortForTest(uint16_t port);
void SetHostsPathForTest(std::string path);
// The host's resolver in place of getaddrinfo, for tests that need one that answers late or
// never; it runs on the look-up's own thread. Empty restores getaddrinfo.
using SystemLookup = std::function<bool(const std::string& host, std::vector<Endpoint>& found)>;
void SetSystemLookupForTest(SystemLookup lookup);

}  // namespace norvane
