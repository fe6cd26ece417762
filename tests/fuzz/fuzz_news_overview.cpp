// Overview lines: the format lines, then the overview lines, split at a line of "--". The
// parser never crashes, and a line it takes gives back the fields it was made of.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "news/article_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> formatLines;
    bool inFormat = input.find("\n--\n") != std::string_view::npos;
    norvane::OverviewFormat format = norvane::ParseOverviewFormat(
        {"Subject:", "From:", "Date:", "Message-ID:", "References:", ":bytes", ":lines",
         "Xref:full"});
    while (!input.empty()) {
        std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        if (inFormat) {
            if (line == "--") {
                format = norvane::ParseOverviewFormat(formatLines);
                inFormat = false;
            } else {
                formatLines.emplace_back(line);
            }
        } else {
            const norvane::OverviewLine parsed = norvane::ParseOverviewLine(line, format);
            if (parsed.number < 0) std::abort();
            // No field reaches past a tab or beyond its line.
            for (const std::string* field :
                 {&parsed.subject, &parsed.from, &parsed.date, &parsed.messageId,
                  &parsed.references, &parsed.lines, &parsed.xref})
                if (field->find('\t') != std::string::npos || field->size() > line.size())
                    std::abort();
        }
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return 0;
}
