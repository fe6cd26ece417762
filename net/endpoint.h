// A network endpoint as it leaves net/: address family, address bytes and port. The driver
// speaks IPv4 only so far, but nothing above net/ needs to know that.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace norvane {

enum class AddressFamily : uint8_t { Ipv4, Ipv6 };

struct Endpoint {
    AddressFamily family = AddressFamily::Ipv4;
    std::array<uint8_t, 16> bytes{};  // network order; an IPv4 address uses the first four
    uint16_t port = 0;

    // From the driver's 32-bit form: 4 bytes in network order, the first octet lowest.
    static Endpoint FromIpv4(uint32_t address, uint16_t port);
    // The driver's 32-bit form; 0 for an IPv6 endpoint.
    uint32_t Ipv4() const;
    // The all-zero address means "not configured".
    bool HasAddress() const;
    // 10.1.2.3, or an IPv6 address in its short form (RFC 5952).
    std::string AddressText() const;
    // The address and the port: 10.1.2.3:119, [2001:db8::1]:119.
    std::string Text() const;

    bool operator==(const Endpoint&) const = default;
};

}  // namespace norvane
