// NEWS.INI speed: ReadGroupFile plus SaveGroupFile of 100,000 groups with realistic unread
// sets, against reading the same bytes and writing them back the same safe way (temporary
// file, flushed to disk, renamed), in the same run.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "news/group_state.h"
#include "news/news_session.h"

namespace {

using namespace norvane;
using Clock = std::chrono::steady_clock;

constexpr int kGroups = 100000;
constexpr int kRuns = 5;

// Mostly groups learned once and read up to a mark, a tenth subscribed with a few unread
// runs and single articles below their mark, as a long-used NEWS.INI looks.
std::string GroupFile() {
    std::mt19937 random(1993);
    std::string text;
    for (int i = 0; i < kGroups; ++i) {
        const int subscribed = random() % 10 == 0;
        const int high = 100 + static_cast<int>(random() % 200000);
        // Written in ascending order, as the program writes the file.
        std::string line = "group.example.g";
        line.append(std::to_string(100000 + i)).append(subscribed ? " Y " : " N ");
        line.append(std::to_string(high));
        if (subscribed) {
            std::vector<std::pair<int, int>> runs;
            int n = high - 1 - static_cast<int>(random() % 90);
            for (int item = static_cast<int>(random() % 8); item > 0 && n > 1; --item) {
                const int from = std::max(1, n - static_cast<int>(random() % 30));
                runs.emplace_back(from, n);
                n = from - 2 - static_cast<int>(random() % 50);
            }
            std::reverse(runs.begin(), runs.end());
            for (const auto& [from, to] : runs) {
                line.append(" ").append(std::to_string(from));
                if (from != to) line.append("-").append(std::to_string(to));
            }
        }
        text.append(line).append("\r\n");
    }
    return text;
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY);
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return bytes;
}

void WriteReplacing(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".$$$";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t put =
            write(fd, bytes.data() + done, std::min<std::size_t>(65536, bytes.size() - done));
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    fsync(fd);
    close(fd);
    std::rename(temporary.c_str(), path.c_str());
}

}  // namespace

int main() {
    char pattern[] = "/tmp/norvane-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    const std::string source = GroupFile();
    const std::string path = dir + "/NEWS.INI", copy = dir + "/COPY.INI";
    WriteReplacing(path, source);
    WriteReplacing(copy, source);

    double program = 1e9, bytes = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        WriteReplacing(copy, ReadAll(copy));
        bytes = std::min(bytes, std::chrono::duration<double>(Clock::now() - start).count());

        // The groups are released outside the measured time, as the program does at its end.
        auto session = std::make_unique<NewsSession>(nullptr);
        start = Clock::now();
        ReadGroupFile(*session, path);
        SaveGroupFile(*session, path);
        program = std::min(program, std::chrono::duration<double>(Clock::now() - start).count());
        session.reset();
    }
    const bool same = ReadAll(path) == source;
    std::printf(
        "NEWS.INI of %d groups (%zu bytes): bytes read and written %.1f ms, "
        "ReadGroupFile + SaveGroupFile %.1f ms%s\n",
        kGroups, source.size(), bytes * 1000, program * 1000,
        same ? "" : " (the saved file differs!)");
    std::filesystem::remove_all(dir);
    std::printf("RESULT group_file ratio=%.2f target=3\n", program / bytes);
    return same ? 0 : 1;
}
