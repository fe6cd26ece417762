// Index scan over a slow link: ScanGroup of 10,000 new articles from a fake server that
// models a 20 ms round trip (the replies to each request leave it, in order, 20 ms after the
// request arrived, the status line and the data in two writes as INN sends them). Once with
// the overview, once from a server without one (XHDR); prints the wall time, the round
// trips the scan waited for, and the overview scan against the wire's limit.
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

// ScanOnce starts a LatencyServer, connects a news session to it and times ScanGroup, while the
// server's own thread receives requests, lets Respond build each reply and holds it in a queue
// until it is due. The server counts round trips and overview bytes as it goes, and ScanOnce
// copies them into a Run. main does this with and without the overview, then measures the bare
// loopback speed to work out the limit for the overview scan.
constexpr int kArticles = 10000;
constexpr auto kDelay = std::chrono::milliseconds(20);

const char* const kOverviewFormat =
    "215 Order of fields in overview database.\r\nSubject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\n"
    "References:\r\n:bytes\r\n:lines\r\nXref:full\r\n.\r\n";

// Article 8 gets "Re: Topic 1", since 8 / 7 is 1, and its overview line refers to article 1 by the
// same division. The two must stay in step for the threads to fit.
std::string SubjectOf(int32_t n) {
    // Every fourth article answers an earlier one, as threads do.
    return n % 4 == 0 ? "Re: Topic " + std::to_string(n / 7) : "Topic " + std::to_string(n);
}

// For "1-500" the first TakeNumber has to leave "-500" in rest; with the dash erased, the second
// reads 500. The parameter is a copy, so the caller's text stays whole.
void Range(std::string rest, int32_t& from, int32_t& to) {
    from = TakeNumber(rest);
    rest.erase(0, 1);  // the "-"
    to = TakeNumber(rest);
}

// The status line and the data of the response to one request of the scan, for a group of
// kArticles articles; data empty for a reply of one line.
struct Reply {
    std::string status, data;
};

// The request comes without its CR LF. The reply depends on nothing but the arguments, and any
// command not matched here gets the 500 line, as do the overview commands when overview is false.
Reply Respond(const std::string& request, bool overview) {
    if (request.rfind("GROUP ", 0) == 0)
        return {"211 " + std::to_string(kArticles) + " 1 " + std::to_string(kArticles) +
                    " bench.group\r\n",
                ""};
    if (request == "CAPABILITIES")
        return {"101 Capability list:\r\n", std::string("VERSION 2\r\nREADER\r\nHDR\r\n") +
                                                (overview ? "OVER\r\n" : "") + ".\r\n"};
    if (overview && request == "LIST OVERVIEW.FMT") {
        const std::string text = kOverviewFormat;
        const std::size_t end = text.find("\r\n") + 2;
        return {text.substr(0, end), text.substr(end)};
    }
    if (overview && (request.rfind("OVER ", 0) == 0 || request.rfind("XOVER ", 0) == 0)) {
        int32_t from = 0, to = 0;
        Range(request.substr(request.find(' ') + 1), from, to);
        std::string text;
        // A range past the end is cut at kArticles: 9501-10500 gives 500 lines. One wholly past it
        // still gets the status line and the closing dot, with nothing between.
        for (int32_t n = from; n <= to && n <= kArticles; ++n) {
            const std::string number = std::to_string(n);
            text += number + "\t" + SubjectOf(n) + "\tAuthor " + number + " <a" + number +
                    "@example.test>\tMon, 01 Jan 2024 10:00:00 GMT\t<" + number +
                    "@example.test>\t" +
                    (n % 4 == 0 ? "<" + std::to_string(n / 7) + "@example.test>" : "") + "\t" +
                    std::to_string(400 + n % 900) + "\t" + std::to_string(5 + n % 40) +
                    "\tXref: bench.example.test bench.group:" + number + " other.group:" + number +
                    "\r\n";
        }
        return {"224 Overview information follows\r\n", text + ".\r\n"};
    }
    if (request.rfind("XHDR ", 0) != 0) return {"500 What?\r\n", ""};
    std::string rest = request.substr(5);
    const std::string field = SplitFirstWord(rest);
    int32_t from = 0, to = 0;
    Range(rest, from, to);
    std::string text;
    for (int32_t n = from; n <= to && n <= kArticles; ++n) {
        const std::string number = std::to_string(n);
        text += number + " ";
        if (field == "SUBJECT") {
            text += SubjectOf(n);
        } else if (field == "FROM") {
            text += "Author " + number + " <a" + number + "@example.test>";
        } else if (field == "LINES") {
            text += std::to_string(5 + n % 40);
        } else if (field == "DATE") {
            text += "Mon, 01 Jan 2024 10:00:00 GMT";
        } else {
            // Any field not named above ends here. The value goes without the "Xref: " that the
            // overview column carries because its format line says "full".
            text += "bench.example.test bench.group:" + number + " other.group:" + number;
        }
        text += "\r\n";
    }
    return {"221 " + field + " fields follow\r\n", text + ".\r\n"};
}

// send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed connection into
// an error return instead of a SIGPIPE that would end the benchmark; the rest of the text is then
// dropped. Empty text causes no write.
void SendAll(int client, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t put = send(client, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

// One connection; every request line gets its response 20 ms after it arrived, in order.
class LatencyServer {
public:
    explicit LatencyServer(bool overview) : overview_(overview) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        // The port is still 0 here, so the system picks a free one and getsockname reads it back.
        bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listen_, 1);
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        // The thread starts last, when the socket listens, the port is known and the members
        // declared after thread_ are initialised, because Run uses them at once.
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
    // The bytes of the overview replies' data.
    std::size_t OverviewBytes() const { return overviewBytes_; }

private:
    struct Due {
        Clock::time_point at;
        Reply reply;
    };

    void Run() {
        int client = accept(listen_, nullptr, nullptr);
        // As nnrpd: no TCP_NODELAY, so the second write of a reply waits behind the first
        // until the client acknowledges it.
        std::string greeting = "200 bench ready\r\n";
        send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
        std::deque<Due> queue;
        std::string unread;
        while (!stop_) {
            // With nothing queued, poll wakes every 50 ms so that the loop sees stop_.
            int wait = 50;
            if (!queue.empty()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().at -
                                                                                  Clock::now());
                // The cast drops fractions: with 0.6 ms left the wait is 0 and the loop spins
                // until the reply is due, rather than sending it late. An overdue reply must not
                // give a negative wait, which poll takes as no time limit.
                wait = static_cast<int>(std::max<int64_t>(0, left.count()));
            }
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, wait) > 0) {
                char buffer[65536];
                ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                // This must come before the new replies are queued. Requests at 0, 5 and 30 ms
                // count as two trips: the second finds the first reply still queued, while by 30
                // ms both have left.
                if (queue.empty()) ++roundTrips_;
                // All requests in one burst share this time, taken before the replies are built,
                // so that building them uses up part of the delay instead of adding to it.
                const auto arrived = Clock::now();
                // A request may arrive in pieces; what follows the last CR LF stays in unread for
                // the next recv.
                unread.append(buffer, static_cast<std::size_t>(got));
                for (std::size_t end; (end = unread.find("\r\n")) != std::string::npos;) {
                    const std::string request = unread.substr(0, end);
                    Reply reply = Respond(request, overview_);
                    // The space matters: this matches OVER and XOVER requests but not LIST
                    // OVERVIEW.FMT.
                    if (request.find("OVER ") != std::string::npos)
                        overviewBytes_ += reply.status.size() + reply.data.size();
                    queue.push_back({arrived + kDelay, std::move(reply)});
                    unread.erase(0, end + 2);
                }
            }
            // Each reply has the same delay, so the queue is in order of due time and looking at
            // the front is enough.
            while (!queue.empty() && queue.front().at <= Clock::now()) {
                SendAll(client, queue.front().reply.status);
                SendAll(client, queue.front().reply.data);
                queue.pop_front();
            }
        }
        close(client);
    }

    const bool overview_;
    // The server thread writes the atomic counters while ScanOnce reads them, before that thread
    // is joined.
    std::atomic<std::size_t> overviewBytes_{0};
    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> roundTrips_{0};
};

// Bytes per second through a loopback TCP connection, as the scan reads them: 64 MB
// written in one thread and read in another.
double LoopbackThroughput() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    int reader = socket(AF_INET, SOCK_STREAM, 0);
    // This can connect before accept is called on the same thread, because the listening socket's
    // backlog completes the connection.
    connect(reader, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int writer = accept(listener, nullptr, nullptr);
    constexpr std::size_t kBytes = 64u << 20;
    const auto start = Clock::now();
    std::thread sender([writer] {
        std::string block(1 << 16, 'x');
        for (std::size_t sent = 0; sent < kBytes; sent += block.size()) SendAll(writer, block);
        // Closing the writer is what lets the recv loop below see the end and stop.
        close(writer);
    });
    std::size_t got = 0;
    char buffer[1 << 16];
    for (ssize_t n; (n = recv(reader, buffer, sizeof buffer, 0)) > 0;)
        got += static_cast<std::size_t>(n);
    sender.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(reader);
    close(listener);
    return static_cast<double>(got) / seconds;
}

struct Run {
    double seconds = 0;
    int roundTrips = 0;
    std::size_t entries = 0;
    int32_t highWater = 0;
    std::size_t overviewBytes = 0;
};

Run ScanOnce(bool overview) {
    LatencyServer server(overview);
    LineConnection connection;
    NewsSession session(&connection);
    Run run;
    // The address is in network byte order: on a little-endian machine it lies in memory as 127,
    // 0, 0, 1, where the server is bound. On failure the Run keeps its zero entries, which main
    // turns into status 1.
    if (!connection.Open(0x0100007Fu, server.Port())) return run;
    std::string greeting;
    bool ended;
    // The greeting has to be taken off the connection first, or it would be read as the reply to
    // the first command.
    connection.ReadLine(greeting, 255, ended);

    auto group = std::make_unique<NewsGroup>();
    group->name = "bench.group";
    group->subscribed = true;
    // The plain pointer is taken before the move empties group; subscribedGroups and the highWater
    // read below use it.
    NewsGroup* raw = group.get();
    session.allGroups.Insert(std::move(group));
    session.subscribedGroups.Insert(raw);
    SelectGroup(session, 0);

    const auto start = Clock::now();
    ScanGroup(session);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.roundTrips = server.RoundTrips();
    run.entries = session.articles.Count();
    run.highWater = raw->highWater;
    run.overviewBytes = server.OverviewBytes();
    connection.Close();
    return run;
}

}  // namespace

int main() {
    const Run over = ScanOnce(true);
    const Run xhdr = ScanOnce(false);
    const double throughput = LoopbackThroughput();
    // Two delays of 20 ms and the transfer time: 2,000,000 bytes at 1,000 MB/s would give 0.040 +
    // 0.002 = 0.042 s.
    const double limit = 2 * std::chrono::duration<double>(kDelay).count() +
                         static_cast<double>(over.overviewBytes) / throughput;
    for (const Run* run : {&over, &xhdr})
        std::printf(
            "ScanGroup of %d new articles over a 20 ms round trip (%s): %zu entries, "
            "high-water mark %d, %.3f s, %d round trips\n",
            kArticles, run == &over ? "overview" : "XHDR", run->entries, run->highWater,
            run->seconds, run->roundTrips);
    std::printf("overview bytes %zu, loopback %.0f MB/s\n", over.overviewBytes, throughput / 1e6);
    std::printf("RESULT scan_latency_xhdr seconds=%.3f round_trips=%d\n", xhdr.seconds,
                xhdr.roundTrips);
    std::printf("RESULT scan_latency seconds=%.3f round_trips=%d limit=%.3f ratio=%.2f\n",
                over.seconds, over.roundTrips, limit, over.seconds / limit);
    // The status depends on both scans finding every article, not on the times or the ratio.
    return over.entries == kArticles && xhdr.entries == kArticles ? 0 : 1;
}
