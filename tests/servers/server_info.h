// Where the real servers started by tests/servers/*.sh listen: their info files of
// KEY=VALUE lines under $NORVANE_SERVERS_DIR.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace norvane::testing {

// The info of server name ("dns", "inn", "pop3" …); empty when it was not started.
inline std::map<std::string, std::string> ServerInfo(const std::string& name) {
    std::map<std::string, std::string> info;
    const char* root = std::getenv("NORVANE_SERVERS_DIR");
    if (root == nullptr) return info;
    std::ifstream file(std::string(root) + "/" + name + "/info");
    for (std::string line; std::getline(file, line);) {
        std::size_t eq = line.find('=');
        if (eq != std::string::npos) info[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return info;
}

// Why the server cannot be used, empty when it can: it was not started, or it was started
// without root and its info holds only a ..._SKIP line with the reason.
inline std::string ServerMissing(const std::map<std::string, std::string>& info,
                                 const std::string& name) {
    if (info.empty()) return name + " server not started (no info under NORVANE_SERVERS_DIR)";
    for (const auto& [key, value] : info) {
        if (key.ends_with("SKIP")) return name + ": " + value;
    }
    return "";
}

}  // namespace norvane::testing

// Skips the test, with the reason, when the server is not there to be used.
#define NORVANE_REQUIRE_SERVER(info, prefix)                                          \
    do {                                                                              \
        if ((info).empty()) GTEST_SKIP() << prefix " server not started";             \
        if ((info).count(prefix "_SKIP")) GTEST_SKIP() << (info).at(prefix "_SKIP");  \
    } while (0)
