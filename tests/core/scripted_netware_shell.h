// A scripted NetWare shell for tests: a small bindery that decodes each request by its
// documented layout (a malformed request finds nothing) and records every request as sent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/netware.h"

namespace norvane {

using Bytes = std::vector<uint8_t>;

// Answers NetWare requests from a small table of groups and properties, so that the code under
// test can run without a server. The helpers build byte strings in wire form: a text behind its
// length byte, joined parts, and a 32-bit value with its high byte first. Each request is
// recorded, checked for its length, decoded and answered with a completion code, where 0 means
// success and the reply was filled in. Tests set the fields beforehand and read the recorded
// requests afterwards.
inline Bytes Name(std::string_view text) {
    Bytes bytes(text.size() + 1);
    bytes[0] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + 1);
    return bytes;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes Long(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

class ScriptedShell : public NetWareShell {
public:
    // 0 means that there is no connection.
    uint8_t connection = 0;
    // Any value but 0 makes the identity request fail with that code.
    uint8_t identityCompletion = 0;
    uint32_t objectId = 0;
    std::string objectName;
    std::map<std::string, uint32_t> groups;  // group name -> ID
    std::map<std::tuple<std::string, std::string, int>, Bytes>
        properties;  // object, property, segment
    // Makes segments that are not listed succeed as well, for a property without an end.
    bool everyPropertySegmentExists = false;

    std::vector<Bytes> requests;
    // Goes to false at the first badly prepared reply and stays there, so one check after several
    // requests covers them all.
    bool replyBufferWasPrepared = true;

    uint8_t ConnectionNumber() override { return connection; }

    uint8_t Request(std::span<const uint8_t> request,
                    std::span<uint8_t, kReplyServiceSize> reply) override {
        // Recorded before any check, so a malformed request can be inspected too.
        requests.emplace_back(request.begin(), request.end());
        if (reply[0] != 130 || reply[1] != 0) replyBufferWasPrepared = false;
        for (std::size_t i = 2; i < reply.size(); ++i) {
            if (reply[i] != 0) replyBufferWasPrepared = false;
        }
        // The length word leaves itself out: for 02 00 16 03 it is 2 and the size is 4.
        if (request.size() < 3 ||
            request[0] + (request[1] << 8) != static_cast<int>(request.size()) - 2) {
            return 0xFE;
        }
        // Arguments begin after the length word and the subfunction byte.
        std::size_t at = 3;
        // Gives -1 past the end. That equals no valid byte and turns a cut word into -1, so a
        // short request fails its comparison.
        auto byte = [&]() -> int { return at < request.size() ? request[at++] : -1; };
        auto word = [&]() {
            int high = byte();
            return (high << 8) | byte();
        };
        auto name = [&]() {
            int length = byte();
            std::string text;
            for (int i = 0; i < length && at < request.size(); ++i)
                text += static_cast<char>(request[at++]);
            return text;
        };
        // Data goes behind the reply's two-byte length word and is clipped at the end of the
        // buffer.
        auto put = [&](const Bytes& data) {
            for (std::size_t i = 0; i < data.size() && i + 2 < reply.size(); ++i)
                reply[i + 2] = data[i];
        };

        switch (request[2]) {
            case kGetConnectionInformation: {
                if (byte() != connection || identityCompletion != 0)
                    return identityCompletion ? identityCompletion : 0xFD;
                Bytes data = Concat(
                    {Long(objectId), {0x00, 0x01}, Bytes(objectName.begin(), objectName.end())});
                // ID, two-byte object type and a 48-byte name field; the zero padding ends the
                // name.
                data.resize(4 + 2 + 48, 0);
                put(data);
                return 0;
            }
            case kGetBinderyObjectId: {
                // Only groups can be looked up by name; another object type finds nothing.
                if (word() != kBinderyGroup) return 0xFC;
                auto found = groups.find(name());
                if (found == groups.end()) return 0xFC;
                Bytes data = Long(found->second);
                data.resize(4 + 2 + 48, 0);
                put(data);
                return 0;
            }
            case kReadPropertyValue: {
                if (word() != kBinderyUser) return 0xFB;
                std::string object = name();
                int segment = byte();
                std::string property = name();
                // The segment is part of the key, so each one is scripted separately and the first
                // one missing ends the property.
                auto found = properties.find({object, property, segment});
                if (found == properties.end()) {
                    if (!everyPropertySegmentExists) return 0xEC;
                    put(Long(0x01020304));  // a segment with one foreign ID
                    return 0;
                }
                Bytes data = found->second;
                // A short value is padded with zeros and a longer one cut, so the two bytes after
                // it always land on data bytes 129 and 130.
                data.resize(128, 0);
                // Set even on the last scripted segment, so a reader learns of the end from the
                // failing request that follows.
                data.push_back(0xFF);  // more segments
                data.push_back(0x00);  // property flags
                put(data);
                return 0;
            }
            default:
                return 0xFF;
        }
    }
};

}  // namespace norvane
