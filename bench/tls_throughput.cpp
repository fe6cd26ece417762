// TLS line reading speed: lines from a loopback server read through ReadRawLine over TLS
// and, as the reference in the same run, over a plain connection.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/line_data.h"
#include "core/settings.h"
#include "fakes/line_server.h"
#include "net/line_connection.h"

namespace {

using bench::kLineBytes;
using bench::MakeLines;

using Clock = std::chrono::steady_clock;

// The median of the rounds' ratios counts, so a moment of load moves neither side alone.
constexpr int kRounds = 7;

// Lines per second through ReadRawLine, or 0 when they did not all arrive intact.
double ReadLines(const std::string& data, const std::string& certDir, bool tls) {
    // The server is given its steps in the order they happen on the wire: the handshake in the TLS
    // case alone, then the whole of data, then the close. That close is what lets the reading loop
    // below come to an end.
    std::vector<norvane::fakes::Step> script;
    if (tls) {
        script.push_back(
            norvane::fakes::TlsHandshake(certDir + "/server.pem", certDir + "/server.key"));
    }
    script.push_back(norvane::fakes::SendRaw(data));
    script.push_back(norvane::fakes::Close());
    norvane::fakes::ScriptedLineServer server(script);
    norvane::LineConnection connection;
    // The clock starts before the connection is opened, so the cost of connecting, and of the
    // handshake with TLS, is part of the measured time. It is spread over all the lines of data.
    const auto start = Clock::now();
    const bool open = tls ? connection.OpenTls(server.Address(), server.Port(), "localhost")
                          : connection.Open(server.Address(), server.Port());
    if (!open) {
        std::fprintf(stderr, "cannot open: %s\n", connection.SecurityFailure().c_str());
        return 0;
    }
    std::string line;
    std::size_t lines = 0;
    std::size_t bytes = 0;
    while (norvane::ReadRawLine(connection, line)) {
        ++lines;
        // The line comes without its two-byte line end, so 2 is added back; only then can the sum
        // be compared with data.size().
        bytes += line.size() + 2;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    connection.Close();
    // Both counts must agree: the number of lines shows that none was split or joined, the number
    // of bytes that none was cut short. The 0 returned here tells main that the round is void.
    if (lines != data.size() / kLineBytes || bytes != data.size()) {
        std::fprintf(stderr, "ReadRawLine delivered %zu lines, %zu bytes\n", lines, bytes);
        return 0;
    }
    return static_cast<double>(lines) / elapsed;
}

}  // namespace

int main() {
    // A writable array, not a pointer to a literal: mkdtemp puts the directory's real name in
    // place of the X characters.
    char pattern[] = "/tmp/norvane-bench-certs.XXXXXX";
    const std::string certDir = ::mkdtemp(pattern);
    const std::string script = std::string(NORVANE_SOURCE_DIR) + "/tests/servers/certs.sh";
    if (std::system((script + " " + certDir).c_str()) != 0) {
        std::printf("RESULT tls_throughput ratio=0 target=0.6\n");
        return 1;
    }
    // Set before the first connection is opened, so that the server's certificate can be checked
    // against the authority just made. The final 1 replaces a value inherited from the
    // environment.
    setenv("SSL_CERT_FILE", (certDir + "/ca.pem").c_str(), 1);
    const std::string data = MakeLines();
    std::vector<double> ratios;
    double plain = 0;
    double tls = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double p = ReadLines(data, certDir, false);
        const double t = ReadLines(data, certDir, true);
        // A void round ends the whole run, as its 0 would otherwise be a divisor or drag the
        // median down. The RESULT line is still printed, with ratio 0.
        if (p <= 0 || t <= 0) {
            std::printf("RESULT tls_throughput ratio=0 target=0.6\n");
            std::system(("rm -rf " + certDir).c_str());
            return 1;
        }
        plain = std::max(plain, p);
        tls = std::max(tls, t);
        // Each ratio pairs two readings taken one right after the other: 2,000,000 lines/s plain
        // and 1,500,000 over TLS give 0.75. The best speeds kept above are only printed and may
        // come from different rounds.
        ratios.push_back(t / p);
    }
    std::system(("rm -rf " + certDir).c_str());
    // Sorting serves all three figures printed below: front is the lowest, back the highest, and
    // with 7 rounds index 7 / 2 = 3 is the fourth value, the median.
    std::sort(ratios.begin(), ratios.end());
    std::printf("%zu lines of %zu bytes, %d rounds\n", data.size() / kLineBytes, kLineBytes,
                kRounds);
    std::printf("plain:  best %10.0f lines/s\n", plain);
    std::printf("TLS:    best %10.0f lines/s\n", tls);
    std::printf("ratio per round: lowest %.2f, median %.2f, highest %.2f\n", ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
    std::printf("RESULT tls_throughput ratio=%.2f target=0.6\n", ratios[ratios.size() / 2]);
    return 0;
}
