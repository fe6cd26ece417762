// The cutting proxy: one accepted connection, one upstream connection, bytes copied both
// ways until the cut, then both closed at once.
#include "fakes/cutting_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace norvane::fakes {

// The state shared by the owner and the proxy thread. The ports, the limit and the listener are
// set before the thread starts and need no lock; the two atomics are what changes while both sides
// run.
struct CuttingProxy::State {
    int listener = -1;
    uint16_t port = 0;
    uint16_t serverPort = 0;
    std::size_t cutAfter = 0;
    std::atomic<std::size_t> passed{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    void Run() {
        pollfd wait{listener, POLLIN, 0};
        // The wait is cut into slices of 100 ms so that a stop request is noticed even if no
        // client ever connects.
        while (!stop && ::poll(&wait, 1, 100) == 0) {
        }
        if (stop) return;
        int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) return;
        int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(serverPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        char buffer[4096];
        bool open = true;
        while (open && !stop) {
            pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            // A timeout or an interrupted poll just goes round again, which brings the check of
            // stop with it.
            if (::poll(both, 2, 100) <= 0) continue;
            // Any event counts, not just readable data. After a hang-up or an error the read
            // returns 0 or less, and that ends the loop.
            if (both[0].revents != 0) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                open = got > 0 && ::write(server, buffer, got) == got;
            }
            if (open && both[1].revents != 0) {
                ssize_t got = ::read(server, buffer, sizeof buffer);
                if (got <= 0) break;
                // This cannot wrap below zero, because the loop ends as soon as passed reaches
                // cutAfter. With a limit of 1000 and 900 passed, a read of 300 bytes is shortened
                // to 100 and the connection is then cut.
                const std::size_t left = cutAfter - passed;
                if (static_cast<std::size_t>(got) > left) got = static_cast<ssize_t>(left);
                open = ::write(client, buffer, got) == got;
                passed += static_cast<std::size_t>(got);
                if (passed >= cutAfter) open = false;
            }
        }
        ::close(server);
        ::close(client);
    }
};

CuttingProxy::CuttingProxy(uint16_t serverPort, std::size_t cutAfter)
    : state_(std::make_unique<State>()) {
    state_->serverPort = serverPort;
    state_->cutAfter = cutAfter;
    state_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(state_->listener, 1);
    // The address was bound with port 0, which lets the system choose a free port. Reading the
    // address back is how the proxy learns which one it got.
    socklen_t length = sizeof address;
    ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length);
    state_->port = ntohs(address.sin_port);
    // The thread starts last because Run reads the listener, the server port and the limit without
    // a lock.
    state_->thread = std::thread([this] { state_->Run(); });
}

CuttingProxy::~CuttingProxy() {
    // The order matters: the stop flag ends the loops in Run, join waits for that, and then the
    // listener can be closed with no thread still polling it.
    state_->stop = true;
    state_->thread.join();
    ::close(state_->listener);
}

uint16_t CuttingProxy::Port() const { return state_->port; }
std::size_t CuttingProxy::Passed() const { return state_->passed; }

}  // namespace norvane::fakes
