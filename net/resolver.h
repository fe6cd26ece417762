// A DNS stub resolver over the driver's UDP endpoints, with the name-server rotation and
// search list of NetInfo; /etc/hosts is the last resort.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace norvane {

void ResolveHostPort(const std::string& text, uint32_t& address, uint16_t& port);
void ResolveName(const std::string& text, uint32_t& address, std::size_t& position);
bool QueryAddress(const std::string& name, uint32_t& address);
bool AddressToName(uint32_t address, std::string& name);
bool ExchangeQuery(uint8_t* buffer, uint16_t& length);

// Answer evaluation, apart from I/O. Never reads outside the answer.
bool EvaluateAddressAnswer(std::span<const uint8_t> answer, uint32_t& address);
bool EvaluateNameAnswer(std::span<const uint8_t> answer, std::string& name);

void ResetResolverState();

}  // namespace norvane
