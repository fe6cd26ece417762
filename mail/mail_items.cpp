// The item list of the current folder: reading a folder file into items, showing one
// message, and appending and copying messages with their "From " separator lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "core/text.h"
#include "mail/folder_lines.h"
#include "mail/mail_folders.h"
#include "message/address.h"
#include "message/header_lines.h"
#include "message/message_date.h"
#include "message/mime_decode.h"

namespace norvane {

namespace {

// A header line of the message as the item list uses it; the key is compared after
// lower-casing, so "FROM:" counts as well. Encoded words are decoded and every value cut
// between letters.
void TakeItemHeader(std::string_view line, MailItem& item) {
    const std::string key = LowerCase(FirstWord(line));
    if (key == "from:") {
        item.from = CutBetweenCharacters(DecodeHeaderWords(DisplayName(AfterFirstWord(line))));
    } else if (key == "subject:") {
        item.subject = CutBetweenCharacters(DecodeHeaderWords(AfterFirstWord(line)));
    } else if (key == "date:") {
        item.date = CutBetweenCharacters(DecodeHeaderWords(AfterFirstWord(line)));
    }
}

// Gathers the pieces of a header block into whole (unfolded) header lines for
// TakeItemHeader: an encoded subject is often folded over two lines.
class ItemHeaders {
public:
    explicit ItemHeaders(MailItem& item) : item_(item) {}
    ~ItemHeaders() { Flush(); }

    void Piece(std::string_view piece, bool lineStart) {
        if (lineStart && (piece.empty() || (piece[0] != ' ' && piece[0] != '\t'))) Flush();
        // A value longer than this is junk; what fits of it is enough for the list.
        if (pending_.size() < kLongestHeader) pending_.append(piece);
    }
    void Flush() {
        if (!pending_.empty()) TakeItemHeader(pending_, item_);
        pending_.clear();
    }

private:
    static constexpr std::size_t kLongestHeader = 4096;
    MailItem& item_;
    std::string pending_;
};

// The sender word and date text of a separator line. A message that came without a sender
// was stored with an empty sender word ("From  date"): the date then starts right after
// the second blank, and taking its first word for the sender would list a weekday as who
// wrote it.
MailItem ItemFromSeparator(std::string_view line, int64_t offset) {
    std::string rest(line);
    SplitFirstWord(rest);  // "From"
    MailItem item;
    const bool noSenderWord = line.size() > 5 && line.substr(0, 6) == "From  ";
    if (noSenderWord) {
        item.date = AfterFirstWord(line);
    } else {
        item.from = SplitFirstWord(rest);
        item.date = rest;
    }
    item.offset = offset;
    return item;
}

// Neither the separator nor a From header named anybody.
void NameMissingSender(MailItem& item) {
    if (item.from.empty()) item.from = kNoSender;
}

// Skips the remaining pieces of the physical line the reader stands on.
bool SkipRestOfLine(FolderLineReader& reader) {
    while (!reader.LineEnd()) {
        if (!reader.Next()) return false;
    }
    return true;
}

std::FILE* OpenAt(const std::string& path, int64_t offset) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file != nullptr && ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

// Mail is in the order it was written: by the parsed date, then by the date text for
// equal times; items whose date cannot be read go last.
bool ByDate(const MailItem& a, const MailItem& b) {
    if (a.dateKnown != b.dateKnown) return a.dateKnown;
    if (a.dateKnown && a.when != b.when) return a.when < b.when;
    return a.date < b.date;
}

void ReadDate(MailItem& item) { item.dateKnown = ParseMessageDate(item.date, item.when); }

}  // namespace

void MailFolders::InsertItem(MailItem item) {
    ReadDate(item);
    // Before any equal date, so that equal dates show in reverse file order.
    auto at = std::lower_bound(items.begin(), items.end(), item, ByDate);
    int index = static_cast<int>(at - items.begin());
    items.insert(at, std::move(item));
    if (currentItemIndex >= index) ++currentItemIndex;
}

bool MailFolders::ScanFolder() {
    const MailFolder* folder = CurrentFolder();
    if (folder == nullptr) return true;
    ClearItems();
    std::FILE* file = std::fopen(FolderPath(*folder).c_str(), "rbe");
    if (file == nullptr) return false;

    FolderLineReader reader(file, 0, FolderLineReader::kFolderBuffer);
    std::vector<MailItem> found;
    bool have = reader.Next();
    int64_t line = 1;
    if (have && FirstWord(reader.Piece()) == kTitleWord) {
        have = SkipRestOfLine(reader) && reader.Next();
        ++line;
    }
    // Where the reader stands: the piece it holds, or the end of the file after the last.
    const auto here = [&] {
        return have ? reader.PieceOffset() : static_cast<int64_t>(::ftello(file));
    };
    // Lines between the title and the first message (a file edited by hand, or damaged)
    // hide none of the messages after them; a compression keeps them as they are. The
    // first that is not empty is where the folder is damaged.
    preambleStart_ = here();
    while (have && !reader.IsBoundary()) {
        if (reader.LineStart() && !reader.IsEmptyLine() && damagedOffset < 0) {
            damagedOffset = reader.PieceOffset();
            damagedLine = line;
        }
        if (reader.LineEnd()) ++line;
        have = reader.Next();
    }
    preambleEnd_ = here();
    while (have) {
        if (reader.IsUncommitted()) {
            // What a stopped append left: not a message, and never shown as one.
            while ((have = reader.Next()) && !reader.IsSeparator()) {
            }
            continue;
        }
        if (!reader.More()) break;  // a separator that is the last line opens no item
        MailItem item = ItemFromSeparator(reader.Piece(), reader.PieceOffset());
        bool endedEmpty = false;
        {
            ItemHeaders headers(item);
            while ((have = reader.Next())) {
                if (reader.LineStart() && reader.IsBoundary()) break;
                if (reader.LineStart() && reader.IsEmptyLine()) {
                    endedEmpty = true;
                    break;
                }
                headers.Piece(reader.Piece(), reader.LineStart());
            }
        }
        if (endedEmpty) {
            while ((have = reader.Next()) && !reader.IsBoundary()) {
            }
        }
        NameMissingSender(item);
        found.push_back(std::move(item));
    }
    bool ok = !reader.Failed();
    ok = std::fclose(file) == 0 && ok;

    // The same order as inserting one by one before equal dates, without the quadratic
    // cost of inserting into the middle of a long list.
    std::reverse(found.begin(), found.end());
    for (MailItem& item : found) ReadDate(item);
    std::stable_sort(found.begin(), found.end(), ByDate);
    items = std::move(found);
    itemsComplete_ = ok;
    return ok;
}

void MailFolders::SelectItem(int index) {
    if (CurrentFolder() == nullptr) return;
    currentItemIndex = index >= 0 && index < static_cast<int>(items.size()) ? index : -1;
    text.ClearText();
}

bool MailFolders::DeleteItem(int index) {
    if (index < 0 || index >= static_cast<int>(items.size())) return false;
    deletedItems.push_back(std::move(items[index]));
    items.erase(items.begin() + index);
    if (currentItemIndex == index) {
        currentItemIndex = -1;
    } else if (currentItemIndex > index) {
        --currentItemIndex;
    }
    modified = true;
    return true;
}

bool MailFolders::LoadItemText(bool showAll) {
    text.ClearText();
    const MailFolder* folder = CurrentFolder();
    const MailItem* item = CurrentItem();
    if (folder == nullptr || item == nullptr) return false;
    std::FILE* file = OpenAt(FolderPath(*folder), item->offset);
    if (file == nullptr) return false;

    // The message is read whole (up to the limit) and then shown: decoded, or with all
    // headers as it is stored, each piece of at most 255 bytes a line.
    FolderLineReader reader(file, item->offset);
    bool ok = reader.Next() && SkipRestOfLine(reader);
    std::string raw;
    bool whole = true;
    std::vector<std::string> pieces;
    while (ok && reader.Next()) {
        if (reader.LineStart() && reader.IsBoundary()) break;
        const std::string_view piece = reader.Piece();
        if (showAll) pieces.emplace_back(piece);
        if (whole) {
            raw.append(piece);
            if (reader.LineEnd()) raw += '\n';
            if (raw.size() > kRawMessageLimit) {
                whole = false;
                raw.clear();
                raw.shrink_to_fit();
            }
        }
    }
    ok = ok && !reader.Failed();
    ok = std::fclose(file) == 0 && ok;

    const DecodedMessage decoded = DecodeMessage(raw);
    text.attachments = decoded.attachments;
    TakeDecodedHeaders(decoded.headerLines, text, showAll ? 0 : kMailShownHeaders,
                       [this](const std::string& line) { text.AddTextLine(line); });
    if (showAll) {
        for (const std::string& piece : pieces) text.AddTextLine(piece);
    } else {
        text.AddTextLine("");
        for (const std::string& line : decoded.textLines) {
            // A decoded line longer than a display line goes on in the next ones.
            std::string_view rest(line);
            do {
                const std::string part = CutBetweenCharacters(rest);
                text.AddTextLine(part);
                rest.remove_prefix(part.size());
            } while (!rest.empty());
        }
        if (!decoded.attachments.empty()) {
            text.AddTextLine("");
            for (const Attachment& attachment : decoded.attachments)
                text.AddTextLine(AttachmentLine(attachment));
        }
    }
    if (whole && ok) text.raw = std::move(raw);
    return ok;
}

std::string MailFolders::ItemLine(int index, std::size_t width) const {
    if (index < 0 || index >= static_cast<int>(items.size())) return {};
    const MailItem& item = items[index];
    return CutBetweenCharacters(item.from + "\t" + item.subject + "\t" + item.date, width);
}

bool MailFolders::AppendMessage(std::FILE* source, const std::string& sender,
                                const std::string& date,
                                const std::function<bool(int64_t)>& beforeCommit) {
    const MailFolder* folder = CurrentFolder();
    if (folder == nullptr || source == nullptr) return false;
    MailItem item = ItemFromSeparator("From " + FirstWord(sender) + " " + date, 0);
    NameMissingSender(item);
    const std::string separator = CutText("From " + FirstWord(sender) + " " + date);
    FolderLineReader reader(source, static_cast<int64_t>(::ftello(source)));
    return AppendToFolder(
               FolderPath(*folder), separator,
               [&](std::FILE* out) {
                   // Every line that could pass for a separator is quoted, header part included,
                   // so that the message stays one message and nothing of it is left out.
                   bool inHeader = true;
                   bool ok = true;
                   ItemHeaders headers(item);
                   while (ok && reader.Next()) {
                       if (reader.LineStart()) {
                           if (reader.IsEmptyLine()) {
                               inHeader = false;
                               headers.Flush();
                           }
                           if (reader.IsBoundary()) ok = std::fputc('>', out) != EOF;
                       }
                       if (inHeader) headers.Piece(reader.Piece(), reader.LineStart());
                       ok = ok && WritePiece(out, reader.Piece(), reader.LineEnd());
                   }
                   headers.Flush();
                   return ok && !reader.Failed();
               },
               [&](int64_t offset) {
                   item.offset = offset;
                   return !beforeCommit || beforeCommit(offset);
               }) &&
           (InsertItem(std::move(item)), true);
}

bool AppendToFolder(const std::string& path, const std::string& separator,
                    const std::function<bool(std::FILE*)>& writeLines,
                    const std::function<bool(int64_t)>& beforeCommit) {
    // The folder must exist: a message is stored only where it will be found again.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return false;
    }
    const off_t oldSize = info.st_size;
    // A file edited elsewhere may lack its final line end; the separator must start a line.
    char last = '\n';
    if (oldSize > 0 && ::pread(fd, &last, 1, oldSize - 1) != 1) last = 0;
    std::FILE* out = ::fdopen(fd, "r+b");
    if (out == nullptr) {
        ::close(fd);
        return false;
    }
    bool ok = ::fseeko(out, oldSize, SEEK_SET) == 0;
    int64_t offset = oldSize;
    if (ok && last != '\n') {
        ok = WritePiece(out, {}, true);
        offset += 2;
    }
    // Written uncommitted, synced, then committed by its first byte and synced again: a
    // stop at any moment leaves either the whole message or a block readers drop.
    std::string uncommitted = separator;
    if (!uncommitted.empty()) uncommitted[0] = kUncommittedStart[0];
    ok = ok && WriteFolderLine(out, uncommitted);
    ok = ok && writeLines(out);
    ok = ok && SyncFile(out);
    ok = ok && beforeCommit(offset);
    ok = ok && ::pwrite(fd, "F", 1, offset) == 1 && ::fsync(fd) == 0;
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        // Whatever part of the message reached the file is taken back, so the folder
        // reads as it did before.
        if (::truncate(path.c_str(), oldSize) == 0) {
            int again = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (again >= 0) {
                ::fsync(again);
                ::close(again);
            }
        }
        return false;
    }
    return true;
}

bool MailFolders::CopyItem(int index, std::FILE* target) {
    const MailFolder* folder = CurrentFolder();
    if (folder == nullptr || target == nullptr || index < 0 ||
        index >= static_cast<int>(items.size())) {
        return false;
    }
    const int64_t offset = items[index].offset;
    std::FILE* file = OpenAt(FolderPath(*folder), offset);
    if (file == nullptr) return false;
    FolderLineReader reader(file, offset);
    // An offset that no longer points at a separator would copy a stranger's lines.
    bool ok = reader.Next() && reader.IsSeparator() &&
              WritePiece(target, reader.Piece(), reader.LineEnd());
    while (ok && reader.Next() && !reader.IsBoundary()) {
        ok = WritePiece(target, reader.Piece(), reader.LineEnd());
    }
    ok = ok && !reader.Failed();
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool MailFolders::CopyItemToFolder(int index, int target,
                                   const std::function<bool(int64_t)>& beforeCommit) {
    const MailFolder* folder = CurrentFolder();
    if (folder == nullptr || index < 0 || index >= static_cast<int>(items.size()) || target < 0 ||
        target >= static_cast<int>(folders.size()) || target == currentFolderIndex) {
        return false;
    }
    const int64_t offset = items[index].offset;
    std::FILE* file = OpenAt(FolderPath(*folder), offset);
    if (file == nullptr) return false;
    FolderLineReader reader(file, offset);
    // An offset that no longer points at a separator would copy a stranger's lines.
    bool ok = reader.Next() && reader.IsSeparator();
    // The separator line whole, also when it is longer than one piece.
    std::string separator;
    while (ok) {
        separator += reader.Piece();
        if (reader.LineEnd()) break;
        ok = reader.Next();
    }
    ok = ok && AppendToFolder(
                   FolderPath(folders[target]), separator,
                   [&reader](std::FILE* out) {
                       // Lines that begin like a separator end the message, so none is
                       // copied that would have to be quoted.
                       bool written = true;
                       while (written && reader.Next() && !reader.IsBoundary()) {
                           written = WritePiece(out, reader.Piece(), reader.LineEnd());
                       }
                       return written && !reader.Failed();
                   },
                   [&beforeCommit](int64_t at) { return !beforeCommit || beforeCommit(at); });
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool MailFolders::MoveItemToFolder(int index, int target,
                                   const std::function<bool(int64_t)>& beforeCommit) {
    return CopyItemToFolder(index, target, beforeCommit) && DeleteItem(index);
}

}  // namespace norvane
