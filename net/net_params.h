// The driver's network parameters from the command line and environment, and the
// conversions between dotted text and 4-byte addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/endpoint.h"

namespace norvane {

// Fills NetInfo; returns the ip/myip text handed to StartDriver.
std::string ApplyNetworkParameters();
void ParseDottedAddress(const std::string& text, uint32_t& address, std::size_t& position);
uint32_t AddressFromDotted(const std::string& text);
std::string FormatDottedAddress(uint32_t address);

// The host's resolver configuration, which stands in when no key names the name servers or
// the search list: the first two IPv4 name servers and the last search or domain line.
struct ResolvConf {
    uint32_t nameServers[2] = {0, 0};
    Endpoint nameServers6[2];  // an IPv6 server in a slot whose nameServers entry is 0
    std::string searchList;  // blank-separated, at most 255 characters
    bool hasSearchList = false;
};
// An IPv6 name server, "[2001:db8::53]" or "2001:db8::53"; false for anything else.
bool ParseIpv6Server(std::string text, Endpoint& server);
ResolvConf ParseResolvConf(std::string_view text);
// Tests point this at a file of their own; an empty path restores /etc/resolv.conf.
void SetResolvConfPathForTest(std::string path);

}  // namespace norvane
