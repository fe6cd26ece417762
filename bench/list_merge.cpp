// LIST merge speed: MergeGroupList of 100,000 groups from a loopback scripted server,
// against reading the same LIST lines with ReadRawLine alone, in the same run; the groups
// in order, in order with new ones at the end (as a server sends its active file), and in
// no order at all, which sets the RESULT.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fakes/line_server.h"
#include "net/line_connection.h"
#include "news/group_state.h"
#include "news/news_session.h"

namespace {

using namespace norvane;
using Clock = std::chrono::steady_clock;

constexpr int kGroups = 100000;
constexpr int kRuns = 3;

// How the groups of a LIST follow one another.
enum class Order {
    Shuffled,  // no order at all: the worst case, and the one the target is set for
    Sorted,    // an active file kept in order
    Appended,  // in order, then a twentieth created since, in the order of their creation
};

// A LIST response of names in the given order.
std::string ListResponse(Order order) {
    const char* const tops[] = {"comp", "rec", "sci",  "alt", "misc",
                                "news", "soc", "talk", "de",  "fr"};
    const char* const words[] = {"lang",    "os",   "sys",  "music", "arts",  "games",   "binaries",
                                 "answers", "misc", "test", "unix",  "linux", "physics", "bio"};
    std::mt19937 random(1984);
    std::vector<std::string> names;
    names.reserve(kGroups);
    for (int i = 0; i < kGroups; ++i) {
        names.push_back(std::string(tops[random() % 10]) + "." + words[random() % 14] + "." +
                        words[random() % 14] + ".g" + std::to_string(i));
    }
    std::shuffle(names.begin(), names.end(), random);
    if (order == Order::Sorted) std::sort(names.begin(), names.end());
    if (order == Order::Appended) std::sort(names.begin(), names.end() - kGroups / 20);
    std::string response = "215 Newsgroups in form \"group high low flags\".\r\n";
    for (const std::string& name : names)
        response += name + " 0000" + std::to_string(random() % 100000) + " 0000000001 y\r\n";
    return response + ".\r\n";
}

std::vector<fakes::Step> Script(const std::string& response) {
    return {fakes::Send("200 bench ready"), fakes::Expect("LIST"), fakes::SendRaw(response)};
}

void Connect(LineConnection& connection, fakes::ScriptedLineServer& server) {
    bool ended;
    std::string greeting;
    connection.Open(server.Address(), server.Port());
    connection.ReadLine(greeting, 255, ended);
}

double Merge(const std::string& response) {
    fakes::ScriptedLineServer server(Script(response));
    LineConnection connection;
    NewsSession session(&connection);
    Connect(connection, server);
    auto start = Clock::now();
    MergeGroupList(session);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (session.allGroups.Count() != kGroups || !session.listMerged)
        std::printf("merge incomplete: %zu groups\n", session.allGroups.Count());
    return seconds;
}

double ReadOnly(const std::string& response) {
    fakes::ScriptedLineServer server(Script(response));
    LineConnection connection;
    Connect(connection, server);
    auto start = Clock::now();
    std::string reply, line;
    SendCommand(connection, "LIST", reply);
    int lines = 0;
    while (ReadRawLine(connection, line) && line != ".") ++lines;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (lines != kGroups) std::printf("read incomplete: %d lines\n", lines);
    return seconds;
}

// The best of some runs of each, read and merged in turn.
double Ratio(const std::string& response, double& merge, double& read) {
    merge = 1e9;
    read = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        read = std::min(read, ReadOnly(response));
        merge = std::min(merge, Merge(response));
    }
    return merge / read;
}

}  // namespace

int main() {
    const struct {
        Order order;
        const char* what;
    } orders[] = {{Order::Sorted, "in order"},
                  {Order::Appended, "in order with new groups at the end"},
                  {Order::Shuffled, "in no order"}};
    double ratio = 0;
    for (const auto& o : orders) {
        const std::string response = ListResponse(o.order);
        double merge, read;
        ratio = Ratio(response, merge, read);
        std::printf(
            "LIST of %d groups %s (%zu bytes): ReadRawLine alone %.1f ms, MergeGroupList %.1f ms "
            "(%.2f times)\n",
            kGroups, o.what, response.size(), read * 1000, merge * 1000, ratio);
    }
    std::fflush(stdout);
    std::printf("RESULT list_merge ratio=%.2f target=2\n", ratio);
    return 0;
}
