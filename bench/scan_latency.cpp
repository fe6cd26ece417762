// Index scan over a slow link: ScanGroup of 10,000 new articles from a fake server that
// models a 20 ms round trip (the replies to each request leave it, in order, 20 ms after the
// request arrived). Prints the wall time and the round trips the scan waited for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>

#include "core/settings.h"
#include "core/text.h"
#include "net/line_connection.h"
#include "news/article_index.h"
#include "news/news_session.h"

namespace {

using namespace norvane;
using Clock = std::chrono::steady_clock;

constexpr int kArticles = 10000;
constexpr auto kDelay = std::chrono::milliseconds(20);

// The response to one request of the scan, for a group of kArticles articles.
std::string Respond(const std::string& request) {
    if (request.rfind("GROUP ", 0) == 0)
        return "211 " + std::to_string(kArticles) + " 1 " + std::to_string(kArticles) +
               " bench.group\r\n";
    if (request.rfind("XHDR ", 0) != 0) return "500 What?\r\n";
    std::string rest = request.substr(5);
    const std::string field = SplitFirstWord(rest);
    const int32_t from = TakeNumber(rest);
    rest.erase(0, 1);  // the "-"
    const int32_t to = TakeNumber(rest);
    std::string text = "221 " + field + " fields follow\r\n";
    for (int32_t n = from; n <= to && n <= kArticles; ++n) {
        const std::string number = std::to_string(n);
        text += number + " ";
        if (field == "SUBJECT") {
            // Every fourth article answers an earlier one, as threads do.
            text += n % 4 == 0 ? "Re: Topic " + std::to_string(n / 7) : "Topic " + number;
        } else if (field == "FROM") {
            text += "Author " + number + " <a" + number + "@example.test>";
        } else if (field == "LINES") {
            text += std::to_string(5 + n % 40);
        } else if (field == "DATE") {
            text += "Mon, 01 Jan 2024 10:00:00 GMT";
        } else {
            text += "bench.example.test bench.group:" + number + " other.group:" + number;
        }
        text += "\r\n";
    }
    return text + ".\r\n";
}

// One connection; every request line gets its response 20 ms after it arrived, in order.
class LatencyServer {
public:
    LatencyServer() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listen_, 1);
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~LatencyServer() {
        stop_ = true;
        thread_.join();
        close(listen_);
    }
    uint16_t Port() const { return port_; }
    // Request bursts that arrived when every earlier reply had been sent: the client had
    // waited for the link each time.
    int RoundTrips() const { return roundTrips_; }

private:
    struct Due {
        Clock::time_point at;
        std::string text;
    };

    void Run() {
        int client = accept(listen_, nullptr, nullptr);
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string greeting = "200 bench ready\r\n";
        send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
        std::deque<Due> queue;
        std::string unread;
        while (!stop_) {
            int wait = 50;
            if (!queue.empty()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().at -
                                                                                  Clock::now());
                wait = static_cast<int>(std::max<int64_t>(0, left.count()));
            }
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, wait) > 0) {
                char buffer[65536];
                ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                if (queue.empty()) ++roundTrips_;
                const auto arrived = Clock::now();
                unread.append(buffer, static_cast<std::size_t>(got));
                for (std::size_t end; (end = unread.find("\r\n")) != std::string::npos;) {
                    queue.push_back({arrived + kDelay, Respond(unread.substr(0, end))});
                    unread.erase(0, end + 2);
                }
            }
            while (!queue.empty() && queue.front().at <= Clock::now()) {
                const std::string& text = queue.front().text;
                for (std::size_t done = 0; done < text.size();) {
                    ssize_t put =
                        send(client, text.data() + done, text.size() - done, MSG_NOSIGNAL);
                    if (put <= 0) break;
                    done += static_cast<std::size_t>(put);
                }
                queue.pop_front();
            }
        }
        close(client);
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> roundTrips_{0};
};

}  // namespace

int main() {
    LatencyServer server;
    LineConnection connection;
    NewsSession session(&connection);
    if (!connection.Open(0x0100007Fu, server.Port())) return 1;
    std::string greeting;
    bool ended;
    connection.ReadLine(greeting, 255, ended);

    auto group = std::make_unique<NewsGroup>();
    group->name = "bench.group";
    group->subscribed = true;
    NewsGroup* raw = group.get();
    session.allGroups.Insert(std::move(group));
    session.subscribedGroups.Insert(raw);
    SelectGroup(session, 0);

    const auto start = Clock::now();
    ScanGroup(session);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int roundTrips = server.RoundTrips();
    std::printf(
        "ScanGroup of %d new articles over a 20 ms round trip: %zu entries, high-water "
        "mark %d, %.2f s, %d round trips\n",
        kArticles, session.articles.Count(), raw->highWater, seconds, roundTrips);
    connection.Close();
    std::printf("RESULT scan_latency seconds=%.2f round_trips=%d\n", seconds, roundTrips);
    return session.articles.Count() == kArticles ? 0 : 1;
}
