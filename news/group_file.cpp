// NEWS.INI files: reading the groups and their marks, and saving them through a
// temporary file and one rename.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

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
    explicit FileSink(TextFileWriter& file) : file_(file), buffer_(kBufferBytes, '\0') {}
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
        const bool written = file_.Write(std::string_view(buffer_.data(), used_));
        used_ = 0;
        return written;
    }
    bool Failed() const { return file_.Failed(); }

private:
    static constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
    TextFileWriter& file_;
    std::string buffer_;
    std::size_t used_ = 0;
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

namespace {

void SyncDirectory(const std::string& directory) {
    int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool SaveGroupFile(NewsSession& session, const std::string& path) {
    if (session.groupFileIncomplete) {
        // modified stays set: the marks of this run are not saved, and the user is told.
        ShowMessageFor(kSaveGroupsError, kSaveErrorMs);
        return false;
    }
    const std::string target = ReplacementTarget(path);
    const std::string temporary = TemporaryFileFor(target);
    TextFileWriter file;
    if (!file.Open(temporary, TextFileWriter::Mode::Create)) {
        // modified stays set, so the save at the end of the program tries again.
        ShowMessageFor(kSaveGroupsError, kSaveErrorMs);
        return false;
    }
    ProgressStart(kSavingStatus);
    {
        FileSink sink(file);
        for (const NewsGroup* group : session.allGroups.Groups()) {
            if (!CarriesState(*group)) continue;
            WriteGroupLine(*group, sink);
            sink.EndLine();
            if (sink.Failed()) break;
            ProgressTick();
        }
        // The lines that were not read are kept, after the groups, as they stood.
        if (!sink.Failed() && !session.keptGroupLines.empty()) {
            sink.Flush();
            file.Write(session.keptGroupLines);
        }
        sink.Flush();
    }
    ProgressClear();
    // Flushed to disk before the rename, and the old file is never deleted first: at every
    // moment one complete NEWS.INI is on the disk.
    if (!file.Close(true) || std::rename(temporary.c_str(), target.c_str()) != 0) {
        ShowMessageFor(kSaveGroupsError, kSaveErrorMs);
        DeleteFile(temporary);
        return false;
    }
    SyncDirectory(DirectoryOf(temporary));
    session.modified = false;
    return true;
}
}  // namespace norvane
