// A DNS stub resolver over the driver's UDP endpoints, with the name-server rotation and
// search list of NetInfo; /etc/hosts is the last resort.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/endpoint.h"

namespace norvane {

// What a failed look-up writes, followed by the host name; protocols that give up for want
// of an address say the same.
inline constexpr const char* kUnableToLocate = "Error - unable to locate ";

void ResolveHostPort(const std::string& text, uint32_t& address, uint16_t& port);
// The same on an endpoint: a text without ":port" keeps its port, a failed look-up its address.
void ResolveHostPort(const std::string& text, Endpoint& endpoint);
void ResolveName(const std::string& text, uint32_t& address, std::size_t& position);
bool QueryAddress(const std::string& name, uint32_t& address);
bool AddressToName(uint32_t address, std::string& name);
// The name of an endpoint's address; false for IPv6, which has no reverse look-up yet.
bool AddressToName(const Endpoint& endpoint, std::string& name);
// buffer holds kDnsMessageSize bytes: the query of length bytes, and then the answer.
bool ExchangeQuery(uint8_t* buffer, uint16_t& length);

inline constexpr std::size_t kDnsMessageSize = 512;
inline constexpr uint16_t kTypeA = 1;
inline constexpr uint16_t kTypePtr = 12;

// Message building and answer evaluation, apart from I/O. Never reads outside the answer:
// a name, record or compression offset that runs past it, or a compression loop, makes
// the answer count as not found.
std::vector<uint8_t> BuildQuery(uint16_t id, std::string_view name, uint16_t type);
bool EvaluateAddressAnswer(std::span<const uint8_t> answer, uint32_t& address);
bool EvaluateNameAnswer(std::span<const uint8_t> answer, std::string& name);
// Decodes the name at place and leaves place just past it (past the first pointer when the
// name is compressed).
bool DecodeName(std::span<const uint8_t> message, std::size_t& place, std::string& name);
// 10.1.2.3 gives 3.2.1.10.IN-ADDR.ARPA.
std::string ReverseName(uint32_t address);
// The address of a name in a hosts file's text, first line first.
bool FindInHosts(std::string_view hostsText, std::string_view name, uint32_t& address);

// Resets the query id, the name-server index and the test settings below.
void ResetResolverState();
// Tests ask fake name servers on a port of their own and read a hosts file of their own.
void SetDnsPortForTest(uint16_t port);
void SetHostsPathForTest(std::string path);

}  // namespace norvane
