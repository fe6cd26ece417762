// The scripted UDP responder: one bound datagram socket and a thread that answers each
// request with the next turn of replies, from the socket itself or from a decoy socket.
#include "fakes/udp_responder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace norvane::fakes {

UdpReply Answer(std::string bytes) { return UdpReply{std::move(bytes)}; }
UdpReply AnswerWithRequestId(std::string bytes) {
    return UdpReply{std::move(bytes), UdpReply::Id::FromRequest};
}
UdpReply AnswerWithWrongId(std::string bytes) {
    return UdpReply{std::move(bytes), UdpReply::Id::Wrong};
}
// The reply is taken by value and handed back with just its source changed, so wrappers nest:
// FromOtherPort(AnswerWithRequestId(bytes)) keeps the id rule. Since there is one source field,
// the outermost of two nested source wrappers wins.
UdpReply FromOtherPort(UdpReply reply) {
    reply.source = UdpReply::Source::OtherPort;
    return reply;
}
UdpReply FromOtherAddress(UdpReply reply) {
    reply.source = UdpReply::Source::OtherAddress;
    return reply;
}

namespace {

// The address passes through without htonl, while the port is in host order and needs htons.
sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = address;  // already in network order: low byte is the first octet
    addr.sin_port = htons(port);
    return addr;
}

// On [::1] when ipv6 (address is then not used).
int BoundSocket(uint32_t address, uint16_t port, bool ipv6 = false) {
    // Returns a descriptor the caller must close, or -1 with nothing left open. Port 0 lets the
    // kernel choose a free port.
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr = SocketAddress(address, port);
    sockaddr_in6 addr6{};
    addr6.sin6_family = AF_INET6;
    addr6.sin6_addr = in6addr_loopback;
    addr6.sin6_port = htons(port);
    const int bound = ipv6 ? bind(fd, reinterpret_cast<sockaddr*>(&addr6), sizeof addr6)
                           : bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (bound != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel which port was really bound, which is the only way to learn it after binding
// port 0. sockaddr_storage has room for either family; 0 means the query failed.
uint16_t BoundPort(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

}  // namespace

// The mutex guards requests and failure, which the thread and the test both touch. The script,
// address, port and descriptors are set before the thread starts and only read while it runs, so
// they need no lock.
struct ScriptedUdpResponder::State {
    std::vector<UdpTurn> turns;
    uint32_t address = 0;
    bool ipv6 = false;
    uint16_t port = 0;
    int fd = -1;
    int stopPipe[2] = {-1, -1};
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> requests;
    std::string failure;

    void Run();
    void Start(uint16_t port);
    void Reply(const UdpReply& reply, const std::string& request, const sockaddr_storage& to,
               socklen_t toLength);
    // Keeps the first failure, since later ones are often its consequences.
    void Fail(std::string text) {
        std::lock_guard lock(mutex);
        if (failure.empty()) failure = std::move(text);
    }
};

ScriptedUdpResponder::ScriptedUdpResponder(std::vector<UdpTurn> turns, uint32_t address,
                                           uint16_t port)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.turns = std::move(turns);
    s.address = address;
    s.Start(port);
}

ScriptedUdpResponder::ScriptedUdpResponder(std::vector<UdpTurn> turns, Ipv6Loopback,
                                           uint16_t port)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.turns = std::move(turns);
    s.ipv6 = true;
    s.Start(port);
}

// The thread starts last, once everything it reads is in place. An early return leaves no thread,
// a port of 0 and a reason in failure, which is written without the lock because no other thread
// exists yet.
void ScriptedUdpResponder::State::Start(uint16_t wanted) {
    if (pipe2(stopPipe, O_CLOEXEC) != 0) {
        failure = "cannot create the stop pipe";
        return;
    }
    fd = BoundSocket(address, wanted, ipv6);
    if (fd < 0) {
        failure = std::string("cannot bind the UDP responder: ") + std::strerror(errno);
        return;
    }
    port = BoundPort(fd);
    thread = std::thread([this] { Run(); });
}

// The byte in the pipe wakes the poll in Run, which otherwise waits without limit. The join must
// come before the closes, or the thread could still be using the descriptors. Members still at -1
// after a failed start are skipped.
ScriptedUdpResponder::~ScriptedUdpResponder() {
    State& s = *state_;
    if (s.stopPipe[1] >= 0) {
        char c = 'x';
        (void)!write(s.stopPipe[1], &c, 1);
    }
    if (s.thread.joinable()) s.thread.join();
    if (s.fd >= 0) close(s.fd);
    for (int fd : s.stopPipe) {
        if (fd >= 0) close(fd);
    }
}

uint16_t ScriptedUdpResponder::Port() const { return state_->port; }
uint32_t ScriptedUdpResponder::Address() const { return state_->address; }

std::vector<std::string> ScriptedUdpResponder::Requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

// The count covers requests since the start, so ones that arrived before the call satisfy it at
// once. Returns false on timeout.
bool ScriptedUdpResponder::WaitForRequests(std::size_t count, int timeoutMs) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return state_->requests.size() >= count; });
}

std::string ScriptedUdpResponder::Failure() const {
    std::lock_guard lock(state_->mutex);
    return state_->failure;
}

void ScriptedUdpResponder::State::Reply(const UdpReply& reply, const std::string& request,
                                        const sockaddr_storage& to, socklen_t toLength) {
    std::string bytes = reply.bytes;
    // The id is rewritten only when both datagrams have two bytes to hold one; shorter replies go
    // out as given.
    if (reply.id != UdpReply::Id::AsGiven && bytes.size() >= 2 && request.size() >= 2) {
        unsigned id = (static_cast<unsigned char>(request[0]) << 8) |
                      static_cast<unsigned char>(request[1]);
        // A request starting 12 34 (hex) gets 12 35 back; the mask wraps FFFF to 0000.
        if (reply.id == UdpReply::Id::Wrong) id = (id + 1) & 0xFFFF;
        bytes[0] = static_cast<char>(id >> 8);
        bytes[1] = static_cast<char>(id & 0xFF);
    }
    int from = fd;
    int decoy = -1;
    if (reply.source == UdpReply::Source::OtherPort) {
        // The main socket still holds its own port, so the kernel must pick a different one here.
        decoy = BoundSocket(address, 0, ipv6);
    } else if (reply.source == UdpReply::Source::OtherAddress && !ipv6) {
        // Another loopback address; every 127/8 address is local on Linux.
        uint32_t other = (address & 0x00FFFFFFu) | (((address >> 24) ^ 0x40u) << 24);
        decoy = BoundSocket(other, port);
        if (decoy < 0) decoy = BoundSocket(other, 0);
    }
    // OtherAddress on IPv6 opens no decoy above, so it ends here as a failure with nothing sent.
    if (reply.source != UdpReply::Source::Same) {
        if (decoy < 0) {
            Fail(std::string("cannot bind the decoy socket: ") + std::strerror(errno));
            return;
        }
        from = decoy;
    }
    if (sendto(from, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               toLength) != static_cast<ssize_t>(bytes.size())) {
        Fail(std::string("sendto failed: ") + std::strerror(errno));
    }
    if (decoy >= 0) close(decoy);
}

void ScriptedUdpResponder::State::Run() {
    std::size_t turn = 0;
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        int n = poll(p, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // Stop is checked before the socket is read, so a datagram still waiting at shutdown is
        // not recorded.
        if (n <= 0 || (p[1].revents & POLLIN)) return;
        // Larger than any ordinary UDP payload, so requests are not cut short.
        char buffer[65536];
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                               &len);
        // Only errors are skipped; an empty datagram (got == 0) counts as a request and uses up a
        // turn.
        if (got < 0) continue;
        std::string request(buffer, static_cast<std::size_t>(got));
        // Recorded before the answers go out: a client holding its answer finds its request
        // in Requests().
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            changed.notify_all();
        }
        // The lock is released by now, as Reply may call Fail, which takes the same non-recursive
        // mutex.
        if (turn < turns.size()) {
            for (const UdpReply& reply : turns[turn]) Reply(reply, request, from, len);
        }
        // Advances for unanswered requests too: with two turns in the script, a third request is
        // recorded but gets no reply.
        ++turn;
    }
}

}  // namespace norvane::fakes
