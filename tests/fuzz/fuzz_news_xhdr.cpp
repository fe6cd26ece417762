// The index scan over server lines: the input plays the server (GROUP reply, XHDR replies
// and their lines); the scan, the read marks over Xref and the index lines must never hang,
// crash or read outside their data, whatever the server sends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "net/clock.h"
#include "net/line_connection.h"
#include "news/article_index.h"
#include "news/news_session.h"

namespace {

// A connection whose server is the fuzz input, one line per input line; the end of the
// input is a connection that has gone quiet.
class ScriptConnection : public norvane::LineConnection {
public:
    explicit ScriptConnection(std::string_view input) : input_(input) {}

    bool Open(uint32_t, uint16_t) override { return true; }
    void Close() override {}
    void WriteLine(const std::string&, bool) override {}
    void Process() override {}
    bool Connected() override { return true; }

    bool ReadLine(std::string& text, std::size_t capacity, bool& lineEnded) override {
        text.clear();
        lineEnded = false;
        if (input_.empty() || capacity == 0) return false;
        std::size_t end = input_.find('\n');
        std::string_view line = input_.substr(0, end);
        if (line.size() > capacity) {
            // A long line arrives in pieces, as from the driver.
            text.assign(line.substr(0, capacity));
            input_.remove_prefix(capacity);
            return true;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        text.assign(line);
        lineEnded = true;
        input_.remove_prefix(end == std::string_view::npos ? input_.size() : end + 1);
        return true;
    }

private:
    std::string_view input_;
};

uint64_t fakeNow = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Messages shown for seconds pass at once: every look at the clock moves it on.
    norvane::SetClockSourceForTest([] { return fakeNow += 5000; });
    norvane::ResetSettings();
    norvane::GetSettings().batch = (data[0] & 1) == 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    ScriptConnection connection(input);
    norvane::NewsSession session(&connection);
    session.limits.articles = 1 + data[0] / 2;
    for (const char* name : {"g", "other.group"}) {
        auto group = std::make_unique<norvane::NewsGroup>();
        group->name = name;
        group->subscribed = true;
        norvane::NewsGroup* raw = group.get();
        session.allGroups.Insert(std::move(group));
        session.subscribedGroups.Insert(raw);
    }
    norvane::SelectGroup(session, 0);
    norvane::ScanGroup(session);
    for (std::size_t i = 0; i < session.articles.Count(); ++i) {
        const auto index = static_cast<int32_t>(i);
        for (int32_t format = 1; format <= 4; ++format)
            (void)norvane::ArticleLine(session, index, format, 255, 30);
        norvane::MarkArticle(session, index, (i & 1) == 0);
    }
    norvane::SetClockSourceForTest(nullptr);
    return 0;
}
