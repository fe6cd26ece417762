// The DNS stub resolver: queries built and answers evaluated on plain bytes, exchanged
// with the name servers of NetInfo in rotation; the hosts file when no server knows a name.
#include "net/resolver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "net/clock.h"
#include "net/driver.h"
#include "net/net_params.h"

namespace norvane {

namespace {

constexpr uint16_t kDnsPort = 53;
// One deadline of this length covers a server's UDP wait and the TCP repeat after it, so four
// silent servers take about 40 seconds.
constexpr uint32_t kAnswerTimeoutSeconds = 10;
constexpr const char* kSystemHosts = "/etc/hosts";
// More pointer hops than a name can have labels means the pointers go round in a loop.
constexpr int kMaxPointerHops = 127;
constexpr std::size_t kMaxLabel = 63;
// Six 16-bit fields: the id, the flags and four record counts. The question starts right behind
// them.
constexpr std::size_t kHeaderSize = 12;

constexpr uint16_t kFlagTruncated = 0x0200;
// With these two response codes Exchange turns to the next server. Other failures, such as code 3
// for a name that does not exist, count as that server's answer and are turned down later in
// WalkAnswers.
constexpr uint16_t kServerFailure = 2;
constexpr uint16_t kRefused = 5;

struct ResolverState {
    // Counts from 1 and outlives a query: Exchange moves it on after a failure and leaves it after
    // an answer, so the next query starts with the server that answered last.
    int serverIndex = 1;  // 1..4
    uint16_t port = kDnsPort;
    std::string hostsPath = kSystemHosts;
    // While this is empty, LookUpWithSystem uses SystemAddresses.
    SystemLookup systemLookup;
};

// Query ids are random, so an answer forged without seeing the query must guess the id.
uint16_t NextQueryId() {
    // Seeded once, at the first query. The cast keeps the low 16 bits of each number drawn.
    static std::mt19937 generator{std::random_device{}()};
    return static_cast<uint16_t>(generator());
}

ResolverState& Resolver() {
    static ResolverState state;
    return state;
}

uint16_t Word(std::span<const uint8_t> m, std::size_t at) {
    // Reads a 16-bit value, high byte first. There is no bounds check here: callers make sure
    // beforehand that both bytes lie within the message.
    return static_cast<uint16_t>((m[at] << 8) | m[at + 1]);
}

// Steps over a name without following its pointer; false when it runs past the message.
bool SkipName(std::span<const uint8_t> m, std::size_t& place) {
    for (;;) {
        if (place >= m.size()) return false;
        uint8_t b = m[place];
        // The two top bits mark a pointer, two bytes long, which ends the name at this place. Its
        // target must lie inside the message even though it is not followed here.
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
        // Steps over the length byte and the label; a step past the end is caught at the top of
        // the loop. The bytes 3, w, w, w, 0 at 12 move place to 16 and then to 17.
        place += 1 + b;
    }
}

// Calls onRecord (type, data offset, data length) for each answer record of a successful
// response; false when the response failed or any part of it is malformed.
template <typename OnRecord>
bool WalkAnswers(std::span<const uint8_t> m, OnRecord onRecord) {
    if (m.size() < kHeaderSize) return false;
    // The response bit must be set and the response code must be 0; the other flags are ignored.
    // Flags of 0x8180 pass, while 0x8183 leaves 0x8003 and fails.
    if ((Word(m, 2) & 0x800F) != 0x8000) return false;
    const uint16_t questions = Word(m, 4);
    const uint16_t answers = Word(m, 6);
    std::size_t place = kHeaderSize;
    for (uint16_t i = 0; i < questions; ++i) {
        // Four bytes follow the name of a question: its type and its class. The questions have to
        // be stepped over because the answers begin wherever they end.
        if (!SkipName(m, place) || place + 4 > m.size()) return false;
        place += 4;
    }
    for (uint16_t i = 0; i < answers; ++i) {
        // Ten fixed bytes follow a record's name: type, class, time to live (4 bytes) and data
        // length, the last at offset 8.
        if (!SkipName(m, place) || place + 10 > m.size()) return false;
        const uint16_t type = Word(m, place);
        const uint16_t dataLength = Word(m, place + 8);
        place += 10;
        if (place + dataLength > m.size()) return false;
        // The callback gets an offset into the whole message, which DecodeName needs for pointers.
        // It returns true for a type it does not want; false gives up the entire response.
        if (!onRecord(type, place, dataLength)) return false;
        place += dataLength;
    }
    return true;
}

// A name that goes into a protocol line (the SMTP greeting) must not carry blanks or
// control bytes a server would read as the end of the line or the start of another.
bool IsPrintableName(const std::string& name) {
    if (name.empty()) return false;
    // The unsigned type keeps bytes from 0x80 up positive, so that they fail the upper bound.
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return true;
}

bool Exchange(const std::vector<uint8_t>& query, std::vector<uint8_t>& answer);

std::string ReadWholeFile(const std::string& path) {
    // A file that cannot be opened gives an empty text, in which FindInHosts finds nothing.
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
    // The flags 0x0100 ask the server to recurse, and the counts announce one question and no
    // records. An empty result means that the name cannot be sent.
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
    // The type is followed by class 1, the Internet class.
    q.insert(q.end(), {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type & 0xFF), 0, 1});
    return q;
}

bool DecodeName(std::span<const uint8_t> message, std::size_t& place, std::string& name) {
    // Text and position are kept in locals, so that name and place change only when the whole name
    // has been decoded.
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
            // The first pointer settles where the caller goes on; later ones do not change it. A
            // label www at 40 followed by a pointer at 44 gives 46, wherever the rest of the name
            // lies.
            if (!jumped) after = at + 2;
            jumped = true;
            at = Word(message, at) & 0x3FFF;
            continue;
        }
        if (b == 0) {
            if (!jumped) after = at + 1;
            break;
        }
        // Checked before the label is copied, because its length comes from the message and may
        // reach past the end.
        if (at + 1 + b > message.size()) return false;
        // Each label gets a dot in front, and the first dot is dropped at the end. That is why the
        // length limit below allows one character more, and why the root name comes out empty.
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
    // The last A record wins. It is held back here until the walk has ended, so a response
    // malformed further on leaves the caller's address as it was.
    uint32_t last = 0;
    bool wellFormed = WalkAnswers(answer, [&](uint16_t type, std::size_t data, uint16_t length) {
        // Records of other types, such as the aliases a server puts before the address, are passed
        // over without failing the response.
        if (type != kTypeA) return true;
        if (length < 4) return false;
        // The first octet goes into the lowest byte, the same layout that AddressFromDotted gives.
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
        // The name is decoded against the whole message, since its pointers count from the
        // message's start. One name that is unprintable voids the entire response, even when
        // another record is good.
        if (!DecodeName(answer, place, last) || !IsPrintableName(last)) return false;
        found = true;
        return true;
    });
    if (!wellFormed || !found) return false;
    name = last;
    return true;
}

bool EvaluateAddresses(std::span<const uint8_t> answer, uint16_t type, uint16_t port,
                       std::vector<Endpoint>& addresses) {
    // The data of a record must have exactly this length, 16 bytes for IPv6 and 4 for IPv4; one
    // record of the wanted type with another length fails the whole response.
    const std::size_t size = type == kTypeAaaa ? 16 : 4;
    std::vector<Endpoint> found;
    bool wellFormed = WalkAnswers(answer, [&](uint16_t recordType, std::size_t data, uint16_t length) {
        if (recordType != type) return true;
        if (length != size) return false;
        Endpoint e;
        e.family = type == kTypeAaaa ? AddressFamily::Ipv6 : AddressFamily::Ipv4;
        std::memcpy(e.bytes.data(), answer.data() + data, size);
        e.port = port;
        found.push_back(e);
        return true;
    });
    if (!wellFormed || found.empty()) return false;
    // Appends in the order of the records and keeps what the caller already had. Nothing is added
    // when the response is malformed or has no record of the type.
    addresses.insert(addresses.end(), found.begin(), found.end());
    return true;
}

bool AnswersQuestion(std::span<const uint8_t> query, std::span<const uint8_t> answer) {
    if (query.size() <= kHeaderSize || answer.size() < kHeaderSize) return false;
    if (Word(answer, 4) != 1) return false;
    // The question is the whole of the query behind its header, so it can be compared as one run
    // of bytes with the same place in the answer.
    const std::size_t length = query.size() - kHeaderSize;  // name, type and class
    if (answer.size() < kHeaderSize + length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        uint8_t a = query[kHeaderSize + i];
        uint8_t b = answer[kHeaderSize + i];
        // Letters are compared without case, as DNS names are. The length bytes are not touched by
        // this, because a label has at most 63 characters and 'A' is 65.
        if (a >= 'A' && a <= 'Z') a = static_cast<uint8_t>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string ReverseName(uint32_t address) {
    std::string name;
    // The last octet sits in the highest byte and comes out first: 0x0100000A gives "1.0.0.10."
    // before the suffix.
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
        // The words after the address are its names, and any of them may match. The first matching
        // line of the file wins.
        for (std::string alias; words >> alias;) {
            if (SameNameIgnoringCase(alias, name)) {
                address = parsed.s_addr;
                return true;
            }
        }
    }
    return false;
}

namespace {

// The same query over TCP to the same server, after a truncated answer over UDP: the
// message with its 16-bit length in front, both ways.
bool ExchangeOverTcp(const Endpoint& server, const std::vector<uint8_t>& query,
                     uint32_t deadline, std::vector<uint8_t>& answer) {
    sockaddr_storage remote{};
    const socklen_t remoteLength = ToSocketAddress(server, remote);
    // Non-blocking, so that connecting, sending and receiving wait in WaitForDescriptor, where the
    // deadline holds.
    const int fd = ::socket(remote.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Closes the descriptor on every way out of the function, the early returns included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    if (connect(fd, reinterpret_cast<sockaddr*>(&remote), remoteLength) != 0) {
        if (errno != EINPROGRESS) return false;
        if (WaitForDescriptor(fd, POLLOUT, deadline) == 0) return false;
        // A socket also turns writable when its connection attempt has failed, so the outcome has
        // to be fetched from SO_ERROR.
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
    }
    std::vector<uint8_t> out = {static_cast<uint8_t>(query.size() >> 8),
                                static_cast<uint8_t>(query.size() & 0xFF)};
    out.insert(out.end(), query.begin(), query.end());
    std::size_t sent = 0;
    while (sent < out.size()) {
        // A send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the server into an error here instead of a signal that would end the process.
        const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitForDescriptor(fd, POLLOUT, deadline) == 0) return false;
        } else {
            return false;
        }
    }
    std::vector<uint8_t> in;
    // At first just the two length bytes are wanted. Once they are in, the target grows by their
    // value: 0x01 and 0x2C mean 300, so reading goes on to 302 bytes.
    std::size_t wanted = 2;
    uint8_t block[4096];
    while (in.size() < wanted) {
        const ssize_t n = recv(fd, block, sizeof block, 0);
        if (n > 0) {
            in.insert(in.end(), block, block + n);
            if (wanted == 2 && in.size() >= 2) wanted = 2 + (static_cast<std::size_t>(in[0]) << 8 | in[1]);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitForDescriptor(fd, POLLIN, deadline) == 0) return false;
        } else {
            return false;  // closed before the whole answer came
        }
    }
    // Leaves out the length prefix and whatever came after the announced end. A length of 0 gives
    // an empty answer, which Exchange rejects for its size.
    answer.assign(in.begin() + 2, in.begin() + static_cast<std::ptrdiff_t>(wanted));
    return true;
}

// The code is in the low four bits of the fourth byte.
uint16_t ResponseCode(std::span<const uint8_t> m) { return m.size() >= 4 ? (m[3] & 0x0F) : 0; }

bool Exchange(const std::vector<uint8_t>& query, std::vector<uint8_t>& answer) {
    // Also turns away the empty query that BuildQuery returns for an unusable name; both
    // AddressToName functions rely on this.
    if (query.size() < kHeaderSize || query.size() > kDnsMessageSize) return false;
    ResolverState& s = Resolver();
    NetInfo& info = GetNetInfo();
    // Four attempts cover the four slots once, beginning with the server in use. An empty slot is
    // skipped without a wait.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (WaitCancelled()) return false;
        // An IPv4 server in the slot, else an IPv6 one, else none.
        const uint32_t server4 = info.nameServers[s.serverIndex - 1];
        Endpoint server = server4 != 0 ? Endpoint::FromIpv4(server4, s.port)
                                       : info.nameServers6[s.serverIndex - 1];
        // The port from the resolver state applies to both families and replaces whatever port the
        // stored IPv6 endpoint has.
        server.port = s.port;
        bool answered = false;
        if (server.HasAddress()) {
            if (server4 != 0) info.currentNameServer = server4;
            UdpSocket socket;
            // Set once for this server, before the UDP query. Replies passed over in the loop do
            // not extend it, and the TCP repeat gets what is left of it.
            const uint32_t deadline = DeadlineAfter(kAnswerTimeoutSeconds * 1000);
            if (UdpOpen(server, socket)) {
                if (UdpSend(query.data(), static_cast<uint16_t>(query.size()), socket)) {
                    // Only the server asked can answer (the endpoint sees no one else), only
                    // with the query's id and to the question asked; anything else is passed
                    // over while the time-out runs.
                    uint8_t received[kDnsMessageSize];
                    uint16_t got = 0;
                    while (UdpReceiveUntil(received, sizeof received, deadline, got, socket)) {
                        std::span<const uint8_t> reply(received, got);
                        if (got < kHeaderSize || received[0] != query[0] ||
                            received[1] != query[1] || !AnswersQuestion(query, reply)) {
                            continue;
                        }
                        answer.assign(received, received + got);
                        answered = true;
                        break;
                    }
                }
                UdpClose(socket);
            }
            // The server had more to say than fits its datagram. The whole answer is fetched from
            // the same server and must pass the same checks; if that fails, the cut one is not
            // used either.
            if (answered && (Word(answer, 2) & kFlagTruncated) != 0) {
                std::vector<uint8_t> whole;
                answered = ExchangeOverTcp(server, query, deadline, whole) &&
                           whole.size() >= kHeaderSize && whole[0] == query[0] &&
                           whole[1] == query[1] && AnswersQuestion(query, whole);
                if (answered) answer = std::move(whole);
            }
            // A server that cannot or will not answer is no answer: the next one may.
            if (answered) {
                const uint16_t code = ResponseCode(answer);
                if (code == kServerFailure || code == kRefused) answered = false;
            }
        }
        if (answered) return true;
        // Moves to the next slot, from 4 back to 1. After four failures the index stands where it
        // began.
        s.serverIndex = s.serverIndex % 4 + 1;
    }
    return false;
}

// The answers of one name for one type, through the stub.
bool QueryEndpoints(const std::string& name, uint16_t type, uint16_t port,
                    std::vector<Endpoint>& found) {
    // A new id is drawn for each query, so a late reply to the previous one does not match this
    // one.
    std::vector<uint8_t> query = BuildQuery(NextQueryId(), name, type);
    if (query.empty()) return false;
    std::vector<uint8_t> answer;
    return Exchange(query, answer) && EvaluateAddresses(answer, type, port, found);
}

// The host's resolver on a thread of its own. The state is shared, so a wait given up on
// Cancel leaves the thread to finish into it and go away; nobody waits for it any more.
struct BackgroundLookup {
    // Guards done, found, addresses and name, which the look-up thread writes and the waiting
    // thread reads. The pipe needs no lock, as it is created before the thread starts.
    std::mutex mutex;
    bool done = false;
    bool found = false;
    std::vector<Endpoint> addresses;
    std::string name;
    int wake[2] = {-1, -1};
    // Runs when the last owner lets go, be it the waiter or the thread. The thread can therefore
    // still write to the pipe after the waiter has given up.
    ~BackgroundLookup() {
        for (int fd : wake) {
            if (fd >= 0) close(fd);
        }
    }
    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set before the byte is written, so that a waiter woken by the pipe finds it true.
            done = true;
        }
        const char byte = 1;
        // The result can be ignored: the waiter goes by done, and the byte merely ends its wait
        // early.
        [[maybe_unused]] ssize_t n = write(wake[1], &byte, 1);
    }
};

// Runs work on its own thread and waits for it in the sliced waits (pump and Cancel), up to
// the connect time-out; true when it finished in time.
template <typename Work>
bool RunInBackground(const std::shared_ptr<BackgroundLookup>& state, Work work) {
    // Without a pipe the waiter could not be woken, so the work runs here and blocks the caller,
    // past Cancel and the time-out.
    if (pipe2(state->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        work(*state);
        return true;
    }
    try {
        // The thread holds its own copies of the state pointer and the work. It is detached
        // because nobody joins it after a wait was given up.
        std::thread([state, work] {
            work(*state);
            state->Finish();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the look-up runs here, as a blocking call.
        work(*state);
        return true;
    }
    const uint32_t deadline = DeadlineAfter(ConnectTimeout() * 1000u);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // Looked at before Cancel and the deadline, so a look-up that has finished counts even
            // when its time ran out at the same moment.
            if (state->done) return true;
        }
        if (WaitCancelled() || Expired(deadline)) return false;
        // What woke the wait does not matter, since the loop checks done, Cancel and the deadline
        // again.
        WaitForDescriptor(state->wake[0], POLLIN, deadline);
    }
}

bool SystemAddresses(const std::string& host, std::vector<Endpoint>& found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list an address once for each type it supports.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return false;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        Endpoint e;
        if (a->ai_family == AF_INET) {
            e = Endpoint::FromIpv4(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr, 0);
        } else if (a->ai_family == AF_INET6) {
            e.family = AddressFamily::Ipv6;
            std::memcpy(e.bytes.data(), &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        // Drops duplicates but keeps the system's order, whose first entry decides which family
        // leads in InterleaveFamilies. The port is 0 until ResolveEndpoints sets it.
        if (std::find(found.begin(), found.end(), e) == found.end()) found.push_back(e);
    }
    freeaddrinfo(list);
    return !found.empty();
}

// Returns false on Cancel or when the look-up did not end in time.
bool LookUpWithSystem(const std::string& host, std::vector<Endpoint>& found, bool& finished) {
    auto state = std::make_shared<BackgroundLookup>();
    // Copied on the calling thread, so that the look-up thread does not touch the resolver state,
    // which may be reset while it still runs.
    SystemLookup lookup = Resolver().systemLookup;
    if (!lookup) lookup = SystemAddresses;
    finished = RunInBackground(state, [host, lookup](BackgroundLookup& s) {
        // The slow call fills a local list without holding the lock. The lock is taken just to
        // hand over the result, so the waiter can check done in the meantime.
        std::vector<Endpoint> addresses;
        const bool ok = lookup(host, addresses);
        std::lock_guard<std::mutex> lock(s.mutex);
        s.found = ok;
        s.addresses = std::move(addresses);
    });
    // After a wait given up, the result is left alone: the thread may still be at work on it.
    if (!finished) return false;
    std::lock_guard<std::mutex> lock(state->mutex);
    found = state->addresses;
    return state->found && !found.empty();
}

bool NameWithSystem(const Endpoint& endpoint, std::string& name) {
    auto state = std::make_shared<BackgroundLookup>();
    // A copy of its own for the thread, which may outlive the caller's endpoint.
    const Endpoint address = endpoint;
    const bool finished = RunInBackground(state, [address](BackgroundLookup& s) {
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.family == AddressFamily::Ipv6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            std::memcpy(&in6->sin6_addr, address.bytes.data(), 16);
            length = sizeof *in6;
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
            in4->sin_family = AF_INET;
            in4->sin_addr.s_addr = address.Ipv4();
            length = sizeof *in4;
        }
        char host[NI_MAXHOST] = {};
        // NI_NAMEREQD makes an address without a name a failure; otherwise the address would come
        // back as digits and pass for a name.
        const bool ok = getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host,
                                    sizeof host, nullptr, 0, NI_NAMEREQD) == 0;
        std::lock_guard<std::mutex> lock(s.mutex);
        s.found = ok;
        if (ok) s.name = host;
    });
    if (!finished) return false;
    std::lock_guard<std::mutex> lock(state->mutex);
    // The system's answer has to pass the same test as a name from the stub, since it may end up
    // in a protocol line.
    if (!state->found || !IsPrintableName(state->name)) return false;
    name = CutText(state->name);
    return true;
}

void WriteUnableToLocate(const std::string& host) {
    const std::string line = kUnableToLocate + host + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed at once, so that the message shows even when stdout is buffered.
    std::fflush(stdout);
}

}  // namespace

bool ExchangeQuery(uint8_t* buffer, uint16_t& length) {
    // The buffer is used both ways: length gives the size of the query on entry and of the answer
    // on return. It must have room for kDnsMessageSize bytes however short the query is. A failure
    // leaves both unchanged.
    if (length < kHeaderSize || length > kDnsMessageSize) return false;
    std::vector<uint8_t> query(buffer, buffer + length);
    std::vector<uint8_t> answer;
    // The caller's buffer holds a UDP message; a longer answer over TCP does not fit it.
    if (!Exchange(query, answer) || answer.size() > kDnsMessageSize) return false;
    std::memcpy(buffer, answer.data(), answer.size());
    length = static_cast<uint16_t>(answer.size());
    return true;
}

bool QueryAddress(const std::string& name, uint32_t& address) {
    // Asks the name servers for exactly this name; the search list and the hosts file are left to
    // ResolveName.
    std::vector<uint8_t> query = BuildQuery(NextQueryId(), name, kTypeA);
    if (query.empty()) return false;
    std::vector<uint8_t> answer;
    return Exchange(query, answer) && EvaluateAddressAnswer(answer, address);
}

bool AddressToName(uint32_t address, std::string& name) {
    std::vector<uint8_t> query = BuildQuery(NextQueryId(), ReverseName(address), kTypePtr);
    std::vector<uint8_t> answer;
    std::string found;
    if (!Exchange(query, answer) || !EvaluateNameAnswer(answer, found)) return false;
    name = CutText(found);
    return true;
}

HostText ParseHostText(std::string_view text) {
    HostText parsed;
    // Staying at npos means that no closed pair of brackets was found, and the text is then read
    // as a plain host or address. For "[host]:119" it becomes 6, the index of the colon.
    std::size_t after = std::string_view::npos;  // where ":port" may start
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close != std::string_view::npos) {
            parsed.host = std::string(text.substr(1, close - 1));
            after = close + 1;
            in6_addr v6{};
            if (inet_pton(AF_INET6, parsed.host.c_str(), &v6) == 1) {
                parsed.isAddress = true;
                parsed.address.family = AddressFamily::Ipv6;
                std::memcpy(parsed.address.bytes.data(), &v6, 16);
            }
        }
    }
    if (after == std::string_view::npos) {
        in6_addr v6{};
        const std::string whole(text);
        // Two colons or more tell an IPv6 address from "host:119", which has one.
        if (std::count(whole.begin(), whole.end(), ':') >= 2 &&
            inet_pton(AF_INET6, whole.c_str(), &v6) == 1) {
            // An IPv6 address without brackets can carry no port.
            parsed.host = whole;
            parsed.isAddress = true;
            parsed.address.family = AddressFamily::Ipv6;
            std::memcpy(parsed.address.bytes.data(), &v6, 16);
            return parsed;
        }
        // With no colon, find gives npos and the minimum is the text's size, so the whole text is
        // the host.
        after = std::min(text.find(':'), text.size());
        parsed.host = std::string(text.substr(0, after));
        in_addr v4{};
        if (inet_pton(AF_INET, parsed.host.c_str(), &v4) == 1) {
            parsed.isAddress = true;
            parsed.address = Endpoint::FromIpv4(v4.s_addr, 0);
        }
    }
    if (after < text.size() && text[after] == ':') {
        // The colon alone counts as a port given: "host:" has port 0, and the caller's default is
        // not used.
        parsed.hasPort = true;
        for (std::size_t i = after + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            parsed.port = static_cast<uint16_t>(parsed.port * 10 + (text[i] - '0'));
        parsed.address.port = parsed.port;
    }
    return parsed;
}

std::vector<Endpoint> InterleaveFamilies(const std::vector<Endpoint>& addresses) {
    if (addresses.empty()) return {};
    std::vector<Endpoint> first, second;
    // The family of the first address leads, and the order within a family is kept. Three IPv6
    // addresses and one IPv4 come out as 6, 4, 6, 6, so a host without working IPv6 reaches the
    // other family at the second try.
    const AddressFamily lead = addresses.front().family;
    for (const Endpoint& e : addresses) (e.family == lead ? first : second).push_back(e);
    std::vector<Endpoint> order;
    for (std::size_t i = 0; i < first.size() || i < second.size(); ++i) {
        if (i < first.size()) order.push_back(first[i]);
        if (i < second.size()) order.push_back(second[i]);
    }
    return order;
}

Lookup ResolveEndpoints(const std::string& text, uint16_t port) {
    const HostText parsed = ParseHostText(text);
    Lookup lookup;
    lookup.host = parsed.host;
    // A port in the text beats the one passed in. It applies to addresses written out as well as
    // to those looked up.
    const uint16_t usedPort = parsed.hasPort ? parsed.port : port;
    if (parsed.isAddress) {
        Endpoint e = parsed.address;
        e.port = usedPort;
        lookup.addresses.push_back(e);
        lookup.result = LookupResult::Found;
        return lookup;
    }
    const std::string& host = parsed.host;
    std::vector<Endpoint> found;
    bool ok = false;
    // One source or the other: with the host's resolver in use, the search list and the hosts path
    // of this file are not consulted here.
    if (!host.empty() && GetNetInfo().systemResolver) {
        bool finished = true;
        ok = LookUpWithSystem(host, found, finished);
        if (!finished) {
            // Cancel, or a resolver that never came back: nobody waits for it any more.
            lookup.result = WaitCancelled() ? LookupResult::Cancelled : LookupResult::NotFound;
            if (lookup.result == LookupResult::NotFound) WriteUnableToLocate(host);
            return lookup;
        }
    } else if (!host.empty()) {
        // One candidate name after the other, as the search list gives them; a name counts
        // as found when it has an address of either family.
        auto ask = [&](const std::string& name) {
            std::vector<Endpoint> v6, v4;
            // Both families are asked even when the first gave an answer, and the failure of one
            // is no failure of the name. IPv6 addresses go in front and so lead the interleaved
            // order.
            QueryEndpoints(name, kTypeAaaa, 0, v6);
            QueryEndpoints(name, kTypeA, 0, v4);
            found = v6;
            found.insert(found.end(), v4.begin(), v4.end());
            return !found.empty();
        };
        std::string bare = host;
        // A trailing dot marks a complete name: it is asked once as it stands, without the search
        // list.
        if (host.back() == '.') {
            bare.pop_back();
            ok = ask(bare);
        } else {
            std::string list = GetNetInfo().domainList;
            // The list may be separated by commas, tabs or blanks; turning them into blanks lets
            // the stream split it.
            for (char& c : list) {
                if (c == ',' || c == '\t') c = ' ';
            }
            std::istringstream words(list);
            // The search list comes before the bare name. For "news" and the list "a b" the order
            // is "news.a", "news.b", "news", and the first name with an address ends it. Cancel is
            // asked between the names.
            for (std::string word; !ok && !WaitCancelled() && words >> word;) ok = ask(host + "." + word);
            if (!ok && !WaitCancelled()) ok = ask(host);
        }
        uint32_t fromHosts = 0;
        // The hosts file comes last, after the servers, and is searched for the name without a
        // trailing dot. It can add an IPv4 address at most.
        if (!ok && !WaitCancelled() && !bare.empty() &&
            FindInHosts(ReadWholeFile(Resolver().hostsPath), bare, fromHosts)) {
            found = {Endpoint::FromIpv4(fromHosts, 0)};
            ok = true;
        }
    }
    if (ok) {
        for (Endpoint& e : found) e.port = usedPort;
        lookup.addresses = InterleaveFamilies(found);
        lookup.result = LookupResult::Found;
        return lookup;
    }
    // A cancelled look-up is reported as such and writes no message, since the name was not shown
    // to be unknown.
    if (WaitCancelled()) {
        lookup.result = LookupResult::Cancelled;
        return lookup;
    }
    WriteUnableToLocate(host);
    return lookup;
}

void ResolveName(const std::string& text, uint32_t& address, std::size_t& position) {
    const HostText parsed = ParseHostText(text);
    const std::size_t colon = text.find(':');
    // One-based position of the colon, or one past the text's size without one: 5 for "news:119",
    // and 5 for "news" as well. It is set before the look-up, so ResolveHostPort can read the port
    // even when the name is not found.
    position = (colon == std::string::npos ? text.size() : colon) + 1;
    if (parsed.isAddress) {
        // An IPv6 address has no 32-bit form: it is not found here.
        if (parsed.address.family == AddressFamily::Ipv4) {
            address = parsed.address.Ipv4();
            return;
        }
        WriteUnableToLocate(parsed.host);
        return;
    }
    const std::string host = text.substr(0, colon);

    // The result gathers in a local, so that address keeps its value when nothing is found. Unlike
    // ResolveEndpoints, this path asks the name servers whatever systemResolver says.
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
        // Stops at the first name that has an address; the bare name is tried when the list yields
        // none.
        for (std::string word; !ok && words >> word;) ok = QueryAddress(host + "." + word, found);
        if (!ok) ok = QueryAddress(host, found);
    }
    if (!ok && !bare.empty()) ok = FindInHosts(ReadWholeFile(Resolver().hostsPath), bare, found);
    if (ok) {
        address = found;
        return;
    }
    WriteUnableToLocate(host);
}

void ResolveHostPort(const std::string& text, uint32_t& address, uint16_t& port) {
    std::size_t position = 0;
    ResolveName(text, address, position);
    // A position past the end means that the text has no colon, and the caller's port then stays.
    // With "news:119" it is 5, which is also the index of the first digit.
    if (position == 0 || position > text.size() || text[position - 1] != ':') return;
    uint16_t value = 0;
    for (std::size_t i = position; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = static_cast<uint16_t>(value * 10 + (text[i] - '0'));
    }
    port = value;
}

void ResolveHostPort(const std::string& text, Endpoint& endpoint) {
    // The endpoint's own port goes in as the default for a text without one.
    const Lookup lookup = ResolveEndpoints(text, endpoint.port);
    if (lookup.result == LookupResult::Found) {
        endpoint = lookup.addresses.front();
        return;
    }
    // A failed look-up keeps the address; a port the text names is taken all the same.
    const HostText parsed = ParseHostText(text);
    if (parsed.hasPort) endpoint.port = parsed.port;
}

std::string ReverseName(const Endpoint& endpoint) {
    if (endpoint.family == AddressFamily::Ipv4) return ReverseName(endpoint.Ipv4());
    static const char* const kHex = "0123456789abcdef";
    std::string name;
    // Bytes run from the last to the first and the low half of each goes first, so a byte 0x53
    // gives "3.5.". Testing before the decrement lets the unsigned index reach 0 and stop.
    for (std::size_t i = 16; i-- > 0;) {
        name += kHex[endpoint.bytes[i] & 0x0F];
        name += '.';
        name += kHex[endpoint.bytes[i] >> 4];
        name += '.';
    }
    return name + "ip6.arpa";
}

bool AddressToName(const Endpoint& endpoint, std::string& name) {
    if (!endpoint.HasAddress()) return false;
    // The same switch as in ResolveEndpoints: the host's resolver when no name server was given,
    // the stub otherwise.
    if (GetNetInfo().systemResolver) return NameWithSystem(endpoint, name);
    if (endpoint.family == AddressFamily::Ipv4) return AddressToName(endpoint.Ipv4(), name);
    std::vector<uint8_t> query = BuildQuery(NextQueryId(), ReverseName(endpoint), kTypePtr);
    std::vector<uint8_t> answer;
    std::string found;
    if (!Exchange(query, answer) || !EvaluateNameAnswer(answer, found)) return false;
    name = CutText(found);
    return true;
}

std::string GreetingAddress(const Endpoint& endpoint) {
    if (endpoint.family == AddressFamily::Ipv4) return endpoint.AddressText();
    // The tag and brackets are the SMTP form of an IPv6 address literal. The IPv4 text above is
    // returned without brackets.
    return "[IPv6:" + endpoint.AddressText() + "]";
}

// Goes back to the first server, port 53, the system's hosts file and the system look-up, which
// also undoes the three setters below. The servers in NetInfo are not touched.
void ResetResolverState() { Resolver() = ResolverState{}; }

void SetDnsPortForTest(uint16_t port) { Resolver().port = port == 0 ? kDnsPort : port; }

void SetHostsPathForTest(std::string path) {
    Resolver().hostsPath = path.empty() ? kSystemHosts : std::move(path);
}

// An empty function brings SystemAddresses back. A look-up already running keeps the copy it
// started with.
void SetSystemLookupForTest(SystemLookup lookup) { Resolver().systemLookup = std::move(lookup); }

}  // namespace norvane
