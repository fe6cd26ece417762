// The endpoint value: conversions to and from the driver's 32-bit IPv4 form and the text forms.
#include "net/endpoint.h"

#include <arpa/inet.h>

#include <algorithm>

#include "net/net_params.h"

namespace norvane {

Endpoint Endpoint::FromIpv4(uint32_t address, uint16_t port) {
    Endpoint endpoint;
    endpoint.port = port;
    for (std::size_t i = 0; i < 4; ++i)
        endpoint.bytes[i] = static_cast<uint8_t>(address >> (8 * i));
    return endpoint;
}

uint32_t Endpoint::Ipv4() const {
    // An IPv6 endpoint gives the same 0 as an unset IPv4 address, so check the family before
    // reading 0 as "not configured".
    if (family != AddressFamily::Ipv4) return 0;
    uint32_t address = 0;
    for (std::size_t i = 0; i < 4; ++i) address |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return address;
}

bool Endpoint::HasAddress() const {
    // For IPv4 the twelve unused bytes are left out of the test.
    const std::size_t size = family == AddressFamily::Ipv4 ? 4 : bytes.size();
    return std::any_of(bytes.begin(), bytes.begin() + size, [](uint8_t b) { return b != 0; });
}

std::string Endpoint::AddressText() const {
    if (family == AddressFamily::Ipv4) return FormatDottedAddress(Ipv4());
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, bytes.data(), text, sizeof text) == nullptr) return {};
    return text;
}

std::string Endpoint::Text() const {
    const std::string address = AddressText();
    const std::string portText = ":" + std::to_string(port);
    // The brackets keep the port's colon apart from those inside an IPv6 address.
    return family == AddressFamily::Ipv6 ? "[" + address + "]" + portText : address + portText;
}

}  // namespace norvane
