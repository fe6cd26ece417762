// A line server for the composition tests that answers every command with the next reply
// of a list and takes a message (after DATA or POST) up to its "." without answering each
// line, so a test can send mail or post without knowing the Date header beforehand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvane::testing {

class SinkServer {
public:
    // greeting: sent on connect; replies: one per command line, in order. A reply starting
    // with 354 or 340 opens a message, which the next reply closes at its "." line.
    SinkServer(std::string greeting, std::vector<std::string> replies)
        : greeting_(std::move(greeting)), replies_(replies.begin(), replies.end()) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(listen_, 1) == 0 &&
            getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
            port_ = ntohs(addr.sin_port);
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~SinkServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listen_);
    }

    uint16_t Port() const { return port_; }
    // Every line the client sent, without CR LF.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines of the one message taken (between the reply 354/340 and ".").
    std::vector<std::string> Message() const {
        std::lock_guard lock(mutex_);
        return message_;
    }
    std::string Joined() const {
        std::string all;
        for (const std::string& line : Message()) all += line + "\r\n";
        return all;
    }
    // Waits until the client has gone (up to timeoutMs).
    bool Ended(int timeoutMs = 5000) {
        std::unique_lock lock(mutex_);
        return ended_cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return ended_; });
    }

private:
    bool WaitFor(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }
    void Send(int fd, const std::string& line) {
        const std::string bytes = line + "\r\n";
        (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void Run() {
        if (!WaitFor(listen_)) return Finish();
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return Finish();
        Send(fd, greeting_);
        std::string unread;
        bool inMessage = false;
        char buffer[4096];
        while (WaitFor(fd)) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            unread.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = unread.find('\n')) != std::string::npos;) {
                std::string line = unread.substr(0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                unread.erase(0, end + 1);
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
                if (inMessage && line != ".") {
                    message_.push_back(line);
                    continue;
                }
                inMessage = false;
                if (replies_.empty()) continue;
                const std::string reply = replies_.front();
                replies_.pop_front();
                inMessage = reply.starts_with("354") || reply.starts_with("340");
                Send(fd, reply);
            }
        }
        close(fd);
        Finish();
    }
    void Finish() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        ended_cv_.notify_all();
    }

    std::string greeting_;
    std::deque<std::string> replies_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
    std::vector<std::string> lines_;
    std::vector<std::string> message_;
};

}  // namespace norvane::testing
