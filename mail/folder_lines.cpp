// Folder-file line pieces over stdio streams with large reads, so that a folder scan
// costs little more than finding the line ends.
#include "mail/folder_lines.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/text.h"

namespace norvane {

namespace {
// A piece of at most kMaxText bytes may be followed by CR LF, which must be in view to
// tell whether the line ends with the piece.
constexpr std::size_t kLookahead = kMaxText + 2;
}  // namespace

FolderLineReader::FolderLineReader(std::FILE* file, int64_t offset, std::size_t bufferSize)
    : file_(file),
      buffer_(new char[std::max(bufferSize, 2 * kLookahead)]),
      capacity_(std::max(bufferSize, 2 * kLookahead)),
      offset_(offset) {}

bool FolderLineReader::Fill(std::size_t wanted) {
    if (end_ - begin_ >= wanted) return true;
    if (atEof_ || failed_ || file_ == nullptr) return end_ > begin_;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ - begin_ < wanted && !atEof_) {
        std::size_t got = std::fread(buffer_.get() + end_, 1, capacity_ - end_, file_);
        end_ += got;
        if (got == 0) {
            if (std::ferror(file_)) failed_ = true;
            atEof_ = true;
        }
    }
    return end_ > begin_;
}

bool FolderLineReader::More() { return Fill(1); }

bool FolderLineReader::Next() {
    lineStart_ = lineEnd_;
    if (!Fill(kLookahead)) {
        piece_ = {};
        return false;
    }
    const char* start = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const std::size_t window = available < kLookahead ? available : kLookahead;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', window));
    std::size_t take;
    std::size_t length;
    if (newline != nullptr) {
        length = static_cast<std::size_t>(newline - start);
        take = length + 1;
        if (length > 0 && start[length - 1] == '\r') --length;
        lineEnd_ = length <= kMaxText;
        if (!lineEnd_) take = length = kMaxText;
    } else if (available > kMaxText) {
        take = length = kMaxText;
        lineEnd_ = false;
    } else {
        // The last line of a file without a final line end.
        take = length = available;
        if (length > 0 && start[length - 1] == '\r') --length;
        lineEnd_ = true;
    }
    piece_ = std::string_view(start, length);
    pieceOffset_ = offset_;
    begin_ += take;
    offset_ += static_cast<int64_t>(take);
    return true;
}

bool WritePiece(std::FILE* file, std::string_view piece, bool lineEnd) {
    if (!piece.empty() && std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
        return false;
    }
    return !lineEnd || std::fwrite("\r\n", 1, 2, file) == 2;
}

bool SyncFile(std::FILE* file) {
    return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
}

}  // namespace norvane
