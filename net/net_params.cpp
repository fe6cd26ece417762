// Network parameters: each key looked up on the command line, then in the environment, and
// written into NetInfo in a fixed order; the host's resolv.conf fills what no key gives.
#include "net/net_params.h"

#include <arpa/inet.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/text.h"
#include "net/driver.h"

namespace norvane {

namespace {

constexpr const char* kSystemResolvConf = "/etc/resolv.conf";

// The path lives in a function-local static, set up at its first use. SetResolvConfPathForTest
// assigns through the returned reference, and ApplyNetworkParameters reads it afresh at each call.
std::string& ResolvConfPath() {
    static std::string path = kSystemResolvConf;
    return path;
}

// A plain range test: the locale has no say in it, and a negative char is simply no digit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Calls apply with the key's value when the key is given.
template <typename Apply>
void WithOption(const char* key, Apply apply) {
    // A key that is not given leaves the field as it was. Where two keys write the same field, the
    // call that comes later therefore wins.
    std::string value = LookupOption(key);
    if (!IsNotSet(value)) apply(value);
}

// Splits on white space, which includes a carriage return, so lines ending in CR LF leave nothing
// stuck to the last word.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

void ParseDottedAddress(const std::string& text, uint32_t& address, std::size_t& position) {
    // The terminator stops the digit loops at the end of the text.
    const std::string s = text + '\0';
    // The position handed back is one-based and names the character that stopped the parse: 9 for
    // four octets in eight characters, whether a colon or the end follows. It stays 0, with
    // address untouched, when the text does not begin with a digit.
    position = 0;
    if (!IsDigit(s[0])) return;
    for (int octet = 0; octet < 4; ++octet) {
        ++position;  // past the dot, or onto the first character
        uint16_t value = 0;
        while (IsDigit(s[position - 1])) {
            value = static_cast<uint16_t>(value * 10 + (s[position - 1] - '0'));
            ++position;
        }
        const int shift = 8 * octet;
        // The first octet goes into the lowest byte: 10, 0, 0, 1 gives 0x0100000A. Octets the text
        // does not reach keep the bits the caller passed in.
        address = (address & ~(0xFFu << shift)) | (static_cast<uint32_t>(value & 0xFF) << shift);
        if (s[position - 1] != '.') break;
    }
}

uint32_t AddressFromDotted(const std::string& text) {
    // Starting from 0 makes missing octets 0, so "10.1" gives 0x0000010A, and a text without a
    // leading digit gives 0.
    uint32_t address = 0;
    std::size_t position = 0;
    ParseDottedAddress(text, address, position);
    return address;
}

std::string FormatDottedAddress(uint32_t address) {
    std::string text;
    for (int i = 1; i <= 4; ++i) {
        // Takes the lowest byte first, the reverse of ParseDottedAddress: 0x0100000A comes out as
        // 10, 0, 0, 1.
        text += IntToText(static_cast<int32_t>(address & 0xFF));
        if (i != 4) text += '.';
        address >>= 8;
    }
    return text;
}

bool ParseIpv6Server(std::string text, Endpoint& server) {
    // As the dns keys write it ([2001:db8::53]) or as resolv.conf does (2001:db8::53). A
    // link-local server with a zone (fe80::1%eth0) is passed over: the stub has no zones.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    in6_addr parsed{};
    if (inet_pton(AF_INET6, text.c_str(), &parsed) != 1) return false;
    // The caller's endpoint is replaced once the text has parsed, so a failed parse leaves it
    // alone and a good one keeps nothing of its former value, such as the port.
    server = Endpoint{};
    server.family = AddressFamily::Ipv6;
    std::memcpy(server.bytes.data(), &parsed, 16);
    return server.HasAddress();
}

ResolvConf ParseResolvConf(std::string_view text) {
    ResolvConf conf;
    // One count serves both families. An IPv6 server on the first line and an IPv4 one on the
    // second fill nameServers6[0] and nameServers[1], which leaves nameServers[0] at 0. A server
    // that parses as neither uses up no slot.
    int servers = 0;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        std::size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos) line.erase(comment);
        std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        if (words[0] == "nameserver" && words.size() >= 2 && servers < 2) {
            in_addr parsed{};
            Endpoint v6;
            if (inet_pton(AF_INET, words[1].c_str(), &parsed) == 1) {
                conf.nameServers[servers++] = parsed.s_addr;
            } else if (ParseIpv6Server(words[1], v6)) {
                conf.nameServers6[servers++] = v6;
            }
        } else if (words[0] == "search" || words[0] == "domain") {
            // As the system resolver has it: the last search or domain line wins.
            std::string list;
            for (std::size_t i = 1; i < words.size(); ++i) {
                if (!list.empty()) list += ' ';
                list += words[i];
            }
            // A search line without words still counts as given: it yields an empty list, which
            // then replaces the domain list in NetInfo.
            conf.searchList = CutText(list);
            conf.hasSearchList = true;
        }
    }
    return conf;
}

void SetResolvConfPathForTest(std::string path) {
    ResolvConfPath() = path.empty() ? kSystemResolvConf : std::move(path);
}

std::string ApplyNetworkParameters() {
    NetInfo& info = GetNetInfo();
    auto dotted = [](uint32_t& field) {
        return [&field](const std::string& value) { field = AddressFromDotted(value); };
    };
    auto firstServer = [](uint32_t& server, uint32_t& current) {
        return [&server, &current](const std::string& value) {
            server = current = AddressFromDotted(value);
        };
    };

    // The key dns2 alone does not count as naming the servers: the host's resolver stays in use,
    // resolv.conf fills both slots, and dns2 then overwrites the second.
    const bool serversGiven = !IsNotSet(LookupOption("dns")) || !IsNotSet(LookupOption("dns-host"));
    const bool domainGiven = !IsNotSet(LookupOption("domain"));
    info.systemResolver = !serversGiven;
    if (!serversGiven || !domainGiven) {
        // A file that cannot be opened reads as empty text. The name server slots are then
        // cleared, while the domain list stays, because no search line was seen.
        std::ifstream file(ResolvConfPath(), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        ResolvConf conf = ParseResolvConf(content.str());
        if (!serversGiven) {
            info.nameServers[0] = info.currentNameServer = conf.nameServers[0];
            info.nameServers[1] = conf.nameServers[1];
            info.nameServers6[0] = conf.nameServers6[0];
            info.nameServers6[1] = conf.nameServers6[1];
        }
        if (!domainGiven && conf.hasSearchList) info.domainList = conf.searchList;
    }

    // From here on the keys overwrite what resolv.conf supplied, so this part must follow the
    // block above. Among the keys, mygateway beats gateway, dns-host beats dns and time-host beats
    // time.
    WithOption("netmask", dotted(info.netmask));
    WithOption("gateway", dotted(info.gateway));
    WithOption("mygateway", dotted(info.gateway));
    // A name server in brackets is an IPv6 one; it takes the slot, as a dotted one does.
    auto nameServer = [&info](int slot, bool first) {
        return [&info, slot, first](const std::string& value) {
            Endpoint v6;
            const bool ipv6 = ParseIpv6Server(value, v6);
            // Both families' entries of the slot are written, one of them cleared. The resolver
            // takes a non-zero IPv4 entry first, so an old one left here would hide a new IPv6
            // server.
            info.nameServers6[slot] = ipv6 ? v6 : Endpoint{};
            info.nameServers[slot] = ipv6 ? 0 : AddressFromDotted(value);
            if (first) info.currentNameServer = info.nameServers[slot];
        };
    };
    WithOption("dns", nameServer(0, true));
    WithOption("dns-host", nameServer(0, true));
    WithOption("dns2", nameServer(1, false));
    WithOption("time", firstServer(info.timeServers[0], info.currentTimeServer));
    WithOption("time-host", firstServer(info.timeServers[0], info.currentTimeServer));
    WithOption("time2", dotted(info.timeServers[1]));
    WithOption("mss", [&info](const std::string& value) {
        // Held between 16 and 1024, so a value of 1460 is stored as 1024.
        info.segmentSize = static_cast<uint16_t>(ClampLong(TextToInt(value), 16, 1024));
    });
    WithOption("rwin", [&info](const std::string& value) {
        info.receiveWindow = static_cast<uint16_t>(TextToInt(value) & 0xFFFF);
    });
    WithOption("domain", [&info](const std::string& value) { info.domainList = CutText(value); });

    // The local address is not written to NetInfo but returned in lower case. The key myip
    // replaces ip, and the text is empty when neither is given.
    std::string local;
    WithOption("ip", [&local](const std::string& value) { local = LowerCase(value); });
    WithOption("myip", [&local](const std::string& value) { local = LowerCase(value); });
    return local;
}

}  // namespace norvane
