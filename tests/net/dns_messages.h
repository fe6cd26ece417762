// Canned DNS messages for the resolver tests and the fuzz seeds: small builders so that
// each datagram in a test says what it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvane::testing {

inline std::string Word16(uint16_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// A name in labels, ended by the root byte.
inline std::string Labels(const std::string& dotted) {
    std::string out;
    std::size_t start = 0;
    while (start < dotted.size()) {
        std::size_t dot = dotted.find('.', start);
        if (dot == std::string::npos) dot = dotted.size();
        out += static_cast<char>(dot - start);
        out += dotted.substr(start, dot - start);
        start = dot + 1;
    }
    return out + '\0';
}

// A compression pointer to an offset of the message.
inline std::string Pointer(uint16_t offset) { return Word16(static_cast<uint16_t>(0xC000 | offset)); }

inline constexpr uint16_t kResponse = 0x8180;        // response, recursion desired and available
inline constexpr uint16_t kNameError = 0x8183;       // response code 3: no such name
inline constexpr uint16_t kServerFailure = 0x8182;   // response code 2

inline std::string Header(uint16_t flags, uint16_t questions, uint16_t answers, uint16_t id = 0) {
    return Word16(id) + Word16(flags) + Word16(questions) + Word16(answers) + Word16(0) + Word16(0);
}

inline std::string Question(const std::string& name, uint16_t type) {
    return Labels(name) + Word16(type) + Word16(1);
}

// A resource record whose owner is given as raw name bytes (labels or a pointer).
inline std::string Record(const std::string& owner, uint16_t type, const std::string& data) {
    return owner + Word16(type) + Word16(1) + std::string("\0\0\x01\x2c", 4) +
           Word16(static_cast<uint16_t>(data.size())) + data;
}

inline std::string A(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
}

// The answer of a name server to an A query: one question, then the given records.
inline std::string AddressAnswer(const std::string& name, const std::vector<std::string>& records,
                                 uint16_t flags = kResponse) {
    std::string m = Header(flags, 1, static_cast<uint16_t>(records.size())) + Question(name, 1);
    for (const std::string& r : records) m += r;
    return m;
}

// The owner of the first record, compressed: the question's name starts at offset 12.
inline const std::string kQuestionName = Pointer(12);

}  // namespace norvane::testing
