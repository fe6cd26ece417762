// The article body both line-reading benchmarks send: 50 MB of 70-byte lines.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

constexpr std::size_t kTotalBytes = 50u * 1024 * 1024;
constexpr std::size_t kLineBytes = 70;  // 68 characters and CR LF

inline std::string MakeLines() {
    const std::size_t lines = kTotalBytes / kLineBytes;
    std::string data;
    data.reserve(lines * kLineBytes);
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = "Line " + std::to_string(i) + " of the article body ";
        line.resize(kLineBytes - 2, 'x');
        data += line;
        data += "\r\n";
    }
    return data;
}

}  // namespace bench
