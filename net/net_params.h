// The driver's network parameters from the command line and environment, and the
// conversions between dotted text and 4-byte addresses.
#pragma once

#include <cstdint>
#include <string>

namespace norvane {

// Fills NetInfo; returns the ip/myip text handed to StartDriver.
std::string ApplyNetworkParameters();
void ParseDottedAddress(const std::string& text, uint32_t& address, std::size_t& position);
uint32_t AddressFromDotted(const std::string& text);
std::string FormatDottedAddress(uint32_t address);

}  // namespace norvane
