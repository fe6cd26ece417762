// The driver's network parameters from the command line and environment, and the
// conversions between dotted text and 4-byte addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
    std::string searchList;  // blank-separated, at most 255 characters
    bool hasSearchList = false;
};
ResolvConf ParseResolvConf(std::string_view text);
// Tests point this at a file of their own; an empty path restores /etc/resolv.conf.
void SetResolvConfPathForTest(std::string path);

}  // namespace norvane
