// NEWS.INI files: reading the groups and their marks, and saving them through a
// temporary file and one rename.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/replace_file.h"
#include "core/text.h"
#include "core/text_file.h"
#include "net/line_connection.h"
#include "news/group_parts.h"
#include "news/group_state.h"
#include "news/news_session.h"

namespace norvane {

using namespace group_parts;

namespace {

// NEWS.INI lines are the program's own: a group with many unread runs writes a line far
// longer than 255 characters, and reading it in pieces would turn the rest into bogus groups.
constexpr std::size_t kGroupLineLimit = 16 * 1024 * 1024;
constexpr uint32_t kReadErrorMs = 2000;
constexpr uint32_t kSaveErrorMs = 5000;

// Lines gathered in one buffer that goes to the file whenever it is full.
class FileSink {
public:
    explicit FileSink(FileReplacement& file) : file_(file), buffer_(kBufferBytes, '\0') {}
    char* Room(std::size_t bytes) {
        if (buffer_.size() - used_ < bytes) Flush();
        if (buffer_.size() < bytes) buffer_.resize(bytes);
        return buffer_.data() + used_;
    }
    void Used(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    void EndLine() {
        char* at = Room(2);
        at[0] = '\r';
        at[1] = '\n';
        Used(at + 2);
    }
    bool Flush() {
        failed_ = !file_.Write(std::string_view(buffer_.data(), used_)) || failed_;
        used_ = 0;
        return !failed_;
    }
    bool Failed() const { return failed_; }

private:
    static constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
    FileReplacement& file_;
    std::string buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace

void ReadGroupFile(NewsSession& session, const std::string& path) {
    session.keptGroupLines.clear();
    session.groupFileIncomplete = false;
    TextFileReader file(kGroupLineLimit, TextFileReader::LongLines::kCut);
    if (!file.Open(path)) {
        session.modified = false;
        return;
    }
    ProgressStart(kReadingGroupsStatus);
    GroupList& all = session.allGroups;
    bool failed = false;
    bool unparsed = false;
    std::string_view line;
    while (file.ReadLine(line)) {
        ProgressTick();
        if (file.LineWasCut()) {
            // Its read marks cannot all be known; a save would lose the rest of them.
            failed = true;
            break;
        }
        std::string_view rest = line;
        const std::string_view name = SplitWord(rest);
        if (name.empty()) continue;
        NewsGroup* group = nullptr;
        try {
            group = all.MakeGroup(name.substr(0, kMaxText));
            if (!ParseGroupState(rest, true, *group)) {
                // Not a line of ours: kept as it is for the next save rather than read
                // into marks it never meant.
                all.Release(group);
                group = nullptr;
                session.keptGroupLines.append(line);
                session.keptGroupLines.append("\r\n");
                unparsed = true;
                continue;
            }
            // A full list drops only groups without state (the file holds none that
            // matter); read marks always find their place.
            if (all.Count() >= session.limits.groups && !CarriesState(*group)) {
                all.Release(group);
                continue;
            }
            NewsGroup* placed = group;
            group = nullptr;  // the list has it from here on, or has released it
            if (all.Insert(placed) && placed->subscribed) {
                try {
                    session.subscribedGroups.Insert(placed);
                } catch (const std::bad_alloc&) {
                    placed->subscribed = false;  // both lists must agree; the read marks stay
                    throw;
                }
            }
        } catch (const std::bad_alloc&) {
            if (group != nullptr) all.Release(group);
            failed = true;
            break;
        }
    }
    failed = failed || file.Failed();
    // The groups after the point where reading stopped are unknown: rewriting the file
    // from what was read would drop them, so it is left as it is.
    session.groupFileIncomplete = failed;
    if (failed || unparsed) ShowMessageFor(kReadGroupsError, kReadErrorMs);
    ProgressClear();
    file.Close();
    session.modified = false;
}

bool SaveGroupFile(NewsSession& session, const std::string& path, ReplaceFault fault) {
    if (session.groupFileIncomplete) {
        // modified stays set: the marks of this run are not saved, and the user is told.
        ShowMessageFor(kSaveGroupsError, kSaveErrorMs);
        return false;
    }
    FileReplacement file(fault);
    if (!file.Begin(path)) {
        // modified stays set, so the save at the end of the program tries again.
        ShowMessageFor(kSaveGroupsError, kSaveErrorMs);
        return false;
    }
    ProgressStart(kSavingStatus);
    bool written = true;
    {
        FileSink sink(file);
        for (const NewsGroup* group : session.allGroups.Groups()) {
            if (!CarriesState(*group)) continue;
            WriteGroupLine(*group, sink);
            sink.EndLine();
            if (sink.Failed()) break;
            ProgressTick();
        }
        written = sink.Flush();
        // The lines that were not read are kept, after the groups, as they stood.
        if (written && !session.keptGroupLines.empty()) {
            written = file.Write(session.keptGroupLines);
        }
    }
    ProgressClear();
    // Flushed to disk before the rename, and the old file is never deleted first: at every
    // moment one complete NEWS.INI is on the disk.
    if (!written || !file.Commit()) {
        file.Abandon();
        ShowMessageFor(kSaveGroupsError, kSaveErrorMs);
        return false;
    }
    session.modified = false;
    return true;
}
}  // namespace norvane
