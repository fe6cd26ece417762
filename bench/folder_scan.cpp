// Folder scan speed: ScanFolder of a generated 100 MB folder of 10,000 messages against
// reading the same file line by line, both measured in the same run on a warm cache.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "mail/mail_folders.h"

namespace {

using namespace norvane;
using Clock = std::chrono::steady_clock;

// Folder() builds the text in memory, main writes it to a temporary directory, and BestSeconds
// times first the scan and then the plain read over that one file, kRuns times each. The directory
// is removed before the results are judged. A scan that fails or finds another number of messages
// ends with status 1 and prints no RESULT line.
constexpr int kMessages = 10000;
constexpr std::size_t kMessageBytes = 10 * 1024;  // 10,000 of them make 100 MB
constexpr int kRuns = 5;

const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The fixed seed repeats the same draws on each run. Only a message's first line starts with
// "From" and a space: the header has "From:" and the quoted body lines start with ">From", so a
// scan has exactly kMessages separators to find.
std::string Folder() {
    std::mt19937 random(1996);
    std::string text = "/title Benchmark\r\n";
    text.reserve(static_cast<std::size_t>(kMessages) * (kMessageBytes + 200));
    const std::string words = "the quick brown fox jumps over the lazy dog and keeps on running ";
    for (int i = 0; i < kMessages; ++i) {
        const std::string n = std::to_string(i);
        const std::string date = std::string(kDays[random() % 7]) + ", " +
                                 std::to_string(1 + random() % 28) + " " + kMonths[random() % 12] +
                                 " 1996 " + std::to_string(10 + random() % 14) + ":00:00 +0000";
        std::string message = "From sender" + n + " " + date + "\r\n" +
                              "Return-Path: <sender" + n + "@example.test>\r\n"
                              "Received: from relay.example.test by mx.example.test\r\n"
                              "\tfor <reader@example.test>; " + date + "\r\n"
                              "From: Sender Number " + n + " <sender" + n + "@example.test>\r\n"
                              "To: reader@example.test\r\n"
                              "Subject: Message number " + n + " about foxes\r\n"
                              "Date: " + date + "\r\n"
                              "Message-ID: <" + n + "@example.test>\r\n\r\n";
        while (message.size() < kMessageBytes) {
            std::size_t start = random() % 20;
            // The longest line adds 71 bytes, so a message ends at most 70 bytes past
            // kMessageBytes, within the 200 spare bytes reserved for each. The phrase has 65
            // characters: a start of 19 leaves 46, and substr cuts a longer length down to that.
            message += (random() % 50 == 0 ? ">From " : "") + words.substr(start, 44 + random() % 20) + "\r\n";
        }
        text += message;
    }
    return text;
}

template <typename F>
double BestSeconds(F run) {
    // The minimum counts because other load on the machine can only lengthen a run.
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/norvane_bench_folder_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = std::string(pattern) + "/";
    const std::string path = dir + "BENCH.MFL";
    {
        const std::string text = Folder();
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size()) return 1;
        std::fclose(out);
        std::printf("folder: %zu bytes, %d messages\n", text.size(), kMessages);
    }

    MailFolders folders(dir);
    folders.ScanFolders();
    folders.SelectFolder(0);
    std::size_t items = 0;
    bool ok = true;
    const double scan = BestSeconds([&] {
        // The call stands before "&& ok", so that after a failed run the later ones still scan
        // instead of being short-circuited.
        ok = folders.ScanFolder() && ok;
        // This keeps the last run's count; items piling up over the runs would fail the check
        // against kMessages.
        items = folders.items.size();
    });

    // The reference: the C library's line-by-line read of the same file.
    std::size_t lines = 0;
    const double read = BestSeconds([&] {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        char* line = nullptr;
        std::size_t capacity = 0;
        lines = 0;
        while (::getline(&line, &capacity, in) > 0) ++lines;
        std::free(line);
        std::fclose(in);
    });

    std::filesystem::remove_all(dir);
    std::printf("ScanFolder: %.1f ms for %zu items\n", scan * 1000, items);
    std::printf("getline:    %.1f ms for %zu lines\n", read * 1000, lines);
    if (!ok || items != static_cast<std::size_t>(kMessages)) {
        std::printf("scan failed or found %zu items\n", items);
        return 1;
    }
    std::printf("RESULT folder_scan ratio=%.2f target=2\n", scan / read);
    return 0;
}
