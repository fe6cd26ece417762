// Line reading speed: 50 MB of 70-byte lines from a loopback server, read line by line
// through ReadRawLine and, as the reference in the same run, with plain read() calls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/line_data.h"
#include "fakes/line_server.h"
#include "net/line_connection.h"

namespace {

using bench::kLineBytes;
using bench::MakeLines;

using Clock = std::chrono::steady_clock;

// Each round measures both, one after the other; the median of the rounds' ratios counts,
// so that a moment of load on this shared machine moves neither side alone.
constexpr int kRounds = 7;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes per second through ReadRawLine, or 0 when the lines did not all arrive intact.
double ReadLines(const std::string& data) {
    norvane::fakes::ScriptedLineServer server({norvane::fakes::SendRaw(data),
                                               norvane::fakes::Close()});
    norvane::LineConnection connection;
    if (!connection.Open(server.Address(), server.Port())) return 0;
    const auto start = Clock::now();
    std::string line;
    std::size_t lines = 0;
    std::size_t bytes = 0;
    while (norvane::ReadRawLine(connection, line)) {
        ++lines;
        bytes += line.size() + 2;
    }
    const double elapsed = Seconds(start);
    connection.Close();
    if (lines != data.size() / kLineBytes || bytes != data.size()) {
        std::fprintf(stderr, "ReadRawLine delivered %zu lines, %zu bytes\n", lines, bytes);
        return 0;
    }
    return static_cast<double>(bytes) / elapsed;
}

// Bytes per second through blocking read() calls into a 64 KB buffer.
double ReadPlain(const std::string& data) {
    norvane::fakes::ScriptedLineServer server({norvane::fakes::SendRaw(data),
                                               norvane::fakes::Close()});
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The receive buffer the driver asks for, so that the ratio measures line reading and
    // not the socket's tuning.
    const int receiveBuffer = 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = server.Address();
    addr.sin_port = htons(server.Port());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return 0;
    }
    static char buffer[64 * 1024];
    const auto start = Clock::now();
    std::size_t bytes = 0;
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes += static_cast<std::size_t>(n);
    const double elapsed = Seconds(start);
    close(fd);
    if (bytes != data.size()) return 0;
    return static_cast<double>(bytes) / elapsed;
}

}  // namespace

int main() {
    const std::string data = MakeLines();
    std::vector<double> ratios;
    double lines = 0;
    double plain = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double p = ReadPlain(data);
        const double l = ReadLines(data);
        if (p <= 0 || l <= 0) {
            std::printf("RESULT line_throughput ratio=0 target=0.5\n");
            return 1;
        }
        plain = std::max(plain, p);
        lines = std::max(lines, l);
        ratios.push_back(l / p);
    }
    std::sort(ratios.begin(), ratios.end());
    const double mb = 1024.0 * 1024.0;
    std::printf("%zu lines of %zu bytes, %d rounds\n", data.size() / kLineBytes, kLineBytes, kRounds);
    std::printf("plain read():  best %8.1f MB/s\n", plain / mb);
    std::printf("ReadRawLine:   best %8.1f MB/s\n", lines / mb);
    std::printf("ratio per round: lowest %.2f, median %.2f, highest %.2f\n", ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
    std::printf("RESULT line_throughput ratio=%.2f target=0.5\n", ratios[ratios.size() / 2]);
    return 0;
}
