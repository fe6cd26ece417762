// The DNS stub resolver: queries built and answers evaluated on plain bytes, exchanged
// with the name servers of NetInfo in rotation; the hosts file when no server knows a name.
#include "net/resolver.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "net/clock.h"
#include "net/driver.h"
#include "net/net_params.h"

namespace norvane {

namespace {

constexpr uint16_t kDnsPort = 53;
constexpr uint32_t kAnswerTimeoutSeconds = 10;
constexpr const char* kSystemHosts = "/etc/hosts";
// More pointer hops than a name can have labels means the pointers go round in a loop.
constexpr int kMaxPointerHops = 127;
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kHeaderSize = 12;

struct ResolverState {
    uint16_t queryId = 1;
    int serverIndex = 1;  // 1..4
    uint16_t port = kDnsPort;
    std::string hostsPath = kSystemHosts;
};

ResolverState& Resolver() {
    static ResolverState state;
    return state;
}

uint16_t Word(std::span<const uint8_t> m, std::size_t at) {
    return static_cast<uint16_t>((m[at] << 8) | m[at + 1]);
}

// Steps over a name without following its pointer; false when it runs past the message.
bool SkipName(std::span<const uint8_t> m, std::size_t& place) {
    for (;;) {
        if (place >= m.size()) return false;
        uint8_t b = m[place];
        if (b >= 0xC0) {
            if (place + 2 > m.size()) return false;
            if ((Word(m, place) & 0x3FFF) >= m.size()) return false;
            place += 2;
            return true;
        }
        if (b == 0) {
            ++place;
            return true;
        }
        place += 1 + b;
    }
}

// Calls onRecord (type, data offset, data length) for each answer record of a successful
// response; false when the response failed or any part of it is malformed.
template <typename OnRecord>
bool WalkAnswers(std::span<const uint8_t> m, OnRecord onRecord) {
    if (m.size() < kHeaderSize) return false;
    if ((Word(m, 2) & 0x800F) != 0x8000) return false;
    const uint16_t questions = Word(m, 4);
    const uint16_t answers = Word(m, 6);
    std::size_t place = kHeaderSize;
    for (uint16_t i = 0; i < questions; ++i) {
        if (!SkipName(m, place) || place + 4 > m.size()) return false;
        place += 4;
    }
    for (uint16_t i = 0; i < answers; ++i) {
        if (!SkipName(m, place) || place + 10 > m.size()) return false;
        const uint16_t type = Word(m, place);
        const uint16_t dataLength = Word(m, place + 8);
        place += 10;
        if (place + dataLength > m.size()) return false;
        if (!onRecord(type, place, dataLength)) return false;
        place += dataLength;
    }
    return true;
}

// A name that goes into a protocol line (the SMTP greeting) must not carry blanks or
// control bytes a server would read as the end of the line or the start of another.
bool IsPrintableName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return true;
}

bool Exchange(std::vector<uint8_t> query, std::vector<uint8_t>& answer) {
    if (query.empty()) return false;
    uint8_t buffer[kDnsMessageSize];
    std::memcpy(buffer, query.data(), query.size());
    uint16_t length = static_cast<uint16_t>(query.size());
    if (!ExchangeQuery(buffer, length)) return false;
    answer.assign(buffer, buffer + length);
    return true;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return LowerCase(a) == LowerCase(b);
}

}  // namespace

std::vector<uint8_t> BuildQuery(uint16_t id, std::string_view name, uint16_t type) {
    std::vector<uint8_t> q = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xFF),
                              0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    // Every label must have 1 to 63 characters: a longer one would be read as a pointer,
    // an empty one as the end of the name.
    if (name.empty() || name.size() > 253) return {};
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = name.find('.', start);
        std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > kMaxLabel) return {};
        q.push_back(static_cast<uint8_t>(label.size()));
        q.insert(q.end(), label.begin(), label.end());
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    q.push_back(0);
    q.insert(q.end(), {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type & 0xFF), 0, 1});
    return q;
}

bool DecodeName(std::span<const uint8_t> message, std::size_t& place, std::string& name) {
    std::string text;
    std::size_t at = place;
    std::size_t after = 0;  // where the caller goes on, once known
    bool jumped = false;
    int hops = 0;
    for (;;) {
        if (at >= message.size()) return false;
        const uint8_t b = message[at];
        if (b >= 0xC0) {
            if (at + 2 > message.size() || ++hops > kMaxPointerHops) return false;
            if (!jumped) after = at + 2;
            jumped = true;
            at = Word(message, at) & 0x3FFF;
            continue;
        }
        if (b == 0) {
            if (!jumped) after = at + 1;
            break;
        }
        if (at + 1 + b > message.size()) return false;
        text += '.';
        text.append(reinterpret_cast<const char*>(message.data() + at + 1), b);
        if (text.size() > kMaxText + 1) return false;  // longer than a text can hold
        at += 1 + b;
    }
    name = text.empty() ? std::string() : text.substr(1);
    place = after;
    return true;
}

bool EvaluateAddressAnswer(std::span<const uint8_t> answer, uint32_t& address) {
    bool found = false;
    uint32_t last = 0;
    bool wellFormed = WalkAnswers(answer, [&](uint16_t type, std::size_t data, uint16_t length) {
        if (type != kTypeA) return true;
        if (length < 4) return false;
        last = static_cast<uint32_t>(answer[data]) | static_cast<uint32_t>(answer[data + 1]) << 8 |
               static_cast<uint32_t>(answer[data + 2]) << 16 |
               static_cast<uint32_t>(answer[data + 3]) << 24;
        found = true;
        return true;
    });
    if (!wellFormed || !found) return false;
    address = last;
    return true;
}

bool EvaluateNameAnswer(std::span<const uint8_t> answer, std::string& name) {
    bool found = false;
    std::string last;
    bool wellFormed = WalkAnswers(answer, [&](uint16_t type, std::size_t data, uint16_t) {
        if (type != kTypePtr) return true;
        std::size_t place = data;
        if (!DecodeName(answer, place, last) || !IsPrintableName(last)) return false;
        found = true;
        return true;
    });
    if (!wellFormed || !found) return false;
    name = last;
    return true;
}

std::string ReverseName(uint32_t address) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        name += IntToText(static_cast<int32_t>((address >> shift) & 0xFF));
        name += '.';
    }
    return name + "IN-ADDR.ARPA";
}

bool FindInHosts(std::string_view hostsText, std::string_view name, uint32_t& address) {
    std::istringstream in{std::string(hostsText)};
    for (std::string line; std::getline(in, line);) {
        std::size_t comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        in_addr parsed{};
        if (inet_pton(AF_INET, first.c_str(), &parsed) != 1) continue;  // IPv6 and junk
        for (std::string alias; words >> alias;) {
            if (SameNameIgnoringCase(alias, name)) {
                address = parsed.s_addr;
                return true;
            }
        }
    }
    return false;
}

bool ExchangeQuery(uint8_t* buffer, uint16_t& length) {
    if (length < 2) return false;
    ResolverState& s = Resolver();
    NetInfo& info = GetNetInfo();
    const uint8_t id[2] = {buffer[0], buffer[1]};
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint32_t server = info.nameServers[s.serverIndex - 1];
        if (server != 0) {
            info.currentNameServer = server;
            UdpSocket socket;
            if (UdpOpen(server, s.port, socket)) {
                bool answered = false;
                if (UdpSend(buffer, length, socket)) {
                    // Only the server asked can answer (the endpoint sees no one else), and
                    // only with the query's id; anything else is passed over while the
                    // time-out runs.
                    const uint32_t deadline = DeadlineAfter(kAnswerTimeoutSeconds * 1000);
                    uint8_t received[kDnsMessageSize];
                    uint16_t got = 0;
                    while (UdpReceiveUntil(received, sizeof received, deadline, got, socket)) {
                        if (got >= 2 && received[0] == id[0] && received[1] == id[1]) {
                            std::memcpy(buffer, received, got);
                            length = got;
                            answered = true;
                            break;
                        }
                    }
                }
                UdpClose(socket);
                if (answered) return true;
            }
        }
        s.serverIndex = s.serverIndex % 4 + 1;
    }
    return false;
}

bool QueryAddress(const std::string& name, uint32_t& address) {
    std::vector<uint8_t> query = BuildQuery(Resolver().queryId, name, kTypeA);
    if (query.empty()) return false;
    ++Resolver().queryId;
    std::vector<uint8_t> answer;
    return Exchange(std::move(query), answer) && EvaluateAddressAnswer(answer, address);
}

bool AddressToName(uint32_t address, std::string& name) {
    std::vector<uint8_t> query = BuildQuery(Resolver().queryId++, ReverseName(address), kTypePtr);
    std::vector<uint8_t> answer;
    std::string found;
    if (!Exchange(std::move(query), answer) || !EvaluateNameAnswer(answer, found)) return false;
    name = CutText(found);
    return true;
}

void ResolveName(const std::string& text, uint32_t& address, std::size_t& position) {
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        ParseDottedAddress(text, address, position);
        return;
    }
    const std::size_t colon = text.find(':');
    const std::string host = text.substr(0, colon);
    position = (colon == std::string::npos ? text.size() : colon) + 1;

    uint32_t found = 0;
    bool ok = false;
    std::string bare = host;
    if (!host.empty() && host.back() == '.') {
        bare.pop_back();
        ok = QueryAddress(bare, found);
    } else {
        std::string list = GetNetInfo().domainList;
        for (char& c : list) {
            if (c == ',' || c == '\t') c = ' ';
        }
        std::istringstream words(list);
        for (std::string word; !ok && words >> word;) ok = QueryAddress(host + "." + word, found);
        if (!ok) ok = QueryAddress(host, found);
    }
    if (!ok && !bare.empty()) ok = FindInHosts(ReadWholeFile(Resolver().hostsPath), bare, found);
    if (ok) {
        address = found;
        return;
    }
    const std::string line = kUnableToLocate + host + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void ResolveHostPort(const std::string& text, uint32_t& address, uint16_t& port) {
    std::size_t position = 0;
    ResolveName(text, address, position);
    if (position == 0 || position > text.size() || text[position - 1] != ':') return;
    uint16_t value = 0;
    for (std::size_t i = position; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = static_cast<uint16_t>(value * 10 + (text[i] - '0'));
    }
    port = value;
}

void ResolveHostPort(const std::string& text, Endpoint& endpoint) {
    uint32_t address = endpoint.Ipv4();
    ResolveHostPort(text, address, endpoint.port);
    // An IPv6 address stays what it was unless the text names an address of its own.
    if (endpoint.family == AddressFamily::Ipv4 || address != 0) {
        endpoint = Endpoint::FromIpv4(address, endpoint.port);
    }
}

bool AddressToName(const Endpoint& endpoint, std::string& name) {
    return endpoint.family == AddressFamily::Ipv4 && AddressToName(endpoint.Ipv4(), name);
}

void ResetResolverState() { Resolver() = ResolverState{}; }

void SetDnsPortForTest(uint16_t port) { Resolver().port = port == 0 ? kDnsPort : port; }

void SetHostsPathForTest(std::string path) {
    Resolver().hostsPath = path.empty() ? kSystemHosts : std::move(path);
}

}  // namespace norvane
