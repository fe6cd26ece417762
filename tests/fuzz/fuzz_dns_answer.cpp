// Arbitrary bytes as a name server's answer: evaluation and name decoding must neither
// crash nor read outside the bytes, and decoding must never leave the message.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "net/resolver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The answer buffer holds at most one datagram of 512 bytes.
    if (size > norvane::kDnsMessageSize) size = norvane::kDnsMessageSize;
    const std::span<const uint8_t> answer(data, size);
    uint32_t address = 0;
    norvane::EvaluateAddressAnswer(answer, address);
    std::string name;
    if (norvane::EvaluateNameAnswer(answer, name) && name.size() > 255) __builtin_trap();
    for (std::size_t start = 12; start < size && start < 80; ++start) {
        std::size_t place = start;
        if (norvane::DecodeName(answer, place, name) && (place > size || place <= start)) {
            __builtin_trap();
        }
    }
    return 0;
}
