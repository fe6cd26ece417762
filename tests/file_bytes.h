// A file's bytes read or written whole, for the tests that check what the program stored.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace norvane::testing {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace norvane::testing
