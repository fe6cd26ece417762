// Line-oriented file reading and writing over POSIX file descriptors, and the target of a
// file's rewrite.
#include "core/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace norvane {

namespace {
constexpr std::size_t kReadChunk = 65536;
constexpr std::size_t kWriteChunk = 65536;
// As many links as the kernel itself follows in one path before it gives up.
}  // namespace

TextFileReader::~TextFileReader() { Close(); }

bool TextFileReader::Open(const std::string& path) {
    Close();
    failed_ = false;
    atEnd_ = false;
    lineCut_ = false;
    buffer_.clear();
    position_ = 0;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

void TextFileReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TextFileReader::Fill() {
    if (fd_ < 0) atEnd_ = true;
    if (atEnd_ || failed_) return false;
    buffer_.erase(0, position_);
    position_ = 0;
    std::size_t old = buffer_.size();
    buffer_.resize(old + kReadChunk);
    ssize_t got;
    do {
        got = ::read(fd_, buffer_.data() + old, kReadChunk);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        buffer_.resize(old);
        if (got < 0)
            failed_ = true;
        else
            atEnd_ = true;
        return false;
    }
    buffer_.resize(old + static_cast<std::size_t>(got));
    return true;
}

bool TextFileReader::ReadLine(std::string& line) {
    std::string_view view;
    const bool read = ReadLine(view);
    line.assign(view);
    return read;
}

bool TextFileReader::TakeLineEnd() {
    const std::size_t available = buffer_.size() - position_;
    if (available == 0) return atEnd_ || failed_;
    const char first = buffer_[position_];
    if (first == '\n') {
        ++position_;
    } else if (first == '\r') {
        if (available == 1 && !atEnd_ && !failed_) return false;
        position_ += available > 1 && buffer_[position_ + 1] == '\n' ? 2 : 1;
    }
    return true;
}

void TextFileReader::SkipToLineEnd() {
    for (;;) {
        const char* data = buffer_.data() + position_;
        const std::size_t available = buffer_.size() - position_;
        const char* end = static_cast<const char*>(std::memchr(data, '\n', available));
        const std::size_t searched = end == nullptr ? available : end - data;
        if (const void* cr = std::memchr(data, '\r', searched)) end = static_cast<const char*>(cr);
        if (end != nullptr) {
            position_ += static_cast<std::size_t>(end - data);
            if (TakeLineEnd()) return;
        } else {
            position_ = buffer_.size();  // dropped: the buffer does not grow with the tail
        }
        if (!Fill()) {
            TakeLineEnd();  // the end of the file (or a read error) also ends the line
            return;
        }
    }
}

bool TextFileReader::ReadLine(std::string_view& line) {
    line = {};
    lineCut_ = false;
    std::size_t scanned = 0;  // bytes after position_ known to hold no line end
    for (;;) {
        const char* data = buffer_.data() + position_;
        const std::size_t available = buffer_.size() - position_;
        const std::size_t limit = std::min(available, maxLength_);
        // The first CR or LF within the limit ends the line.
        const char* end =
            static_cast<const char*>(std::memchr(data + scanned, '\n', limit - scanned));
        const std::size_t searched = end == nullptr ? limit : end - data;
        if (const void* cr = std::memchr(data + scanned, '\r', searched - scanned))
            end = static_cast<const char*>(cr);
        if (end != nullptr) {
            const auto length = static_cast<std::size_t>(end - data);
            const std::size_t before = position_;
            position_ += length;
            if (TakeLineEnd()) {
                line = std::string_view(buffer_.data() + before, length);
                return true;
            }
            // A CR as the last byte seen: an LF may follow in the next read.
            position_ = before;
            scanned = length;
            Fill();
            continue;
        }
        scanned = limit;
        // A full piece is handed out once the two bytes after it can be seen (or the file
        // ends): a line end that follows at once belongs to it, so a line of exactly the
        // maximum length does not leave an empty piece behind.
        if (limit == maxLength_ && (available - maxLength_ >= 2 || atEnd_ || failed_)) {
            const std::size_t after = available - maxLength_;
            const char next = after > 0 ? data[maxLength_] : '\n';
            if (longLines_ == LongLines::kCut && next != '\n' && next != '\r') {
                cutLine_.assign(data, maxLength_);
                position_ += maxLength_;
                SkipToLineEnd();
                lineCut_ = true;
                line = cutLine_;
                return true;
            }
            line = std::string_view(data, maxLength_);
            position_ += maxLength_;
            TakeLineEnd();
            return true;
        }
        if (Fill()) continue;  // the bytes move to the front of the buffer; scanned stays
        if (failed_) return false;
        if (limit == maxLength_) continue;  // the end of the file: the piece goes out above
        if (available == 0) return false;
        line = std::string_view(buffer_.data() + position_, available);
        position_ += available;
        return true;
    }
}

TextFileWriter::~TextFileWriter() { Close(); }

bool TextFileWriter::Open(const std::string& path, Mode mode) {
    Close();
    failed_ = false;
    buffer_.clear();
    int flags = O_WRONLY | O_CLOEXEC;
    flags |= mode == Mode::Create ? (O_CREAT | O_TRUNC) : O_APPEND;
    fd_ = ::open(path.c_str(), flags, 0644);
    return fd_ >= 0;
}

bool TextFileWriter::WriteAll(std::string_view bytes) {
    std::size_t done = 0;
    while (!failed_ && done < bytes.size()) {
        ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            failed_ = true;
        else
            done += static_cast<std::size_t>(put);
    }
    return !failed_;
}

bool TextFileWriter::Flush() {
    WriteAll(buffer_);
    buffer_.clear();
    return !failed_;
}

bool TextFileWriter::WriteLine(const std::string& line) {
    if (fd_ < 0 || failed_) return false;
    buffer_ += line;
    buffer_ += "\r\n";
    if (buffer_.size() >= kWriteChunk) return Flush();
    return true;
}

bool TextFileWriter::Write(std::string_view bytes) {
    if (fd_ < 0 || failed_) return false;
    // A large piece goes out as it is rather than through the buffer.
    if (bytes.size() >= kWriteChunk) return Flush() && WriteAll(bytes);
    buffer_.append(bytes);
    if (buffer_.size() >= kWriteChunk) return Flush();
    return true;
}

bool TextFileWriter::Close(bool sync) {
    if (fd_ < 0) return false;
    Flush();
    if (sync && !failed_ && ::fsync(fd_) != 0) failed_ = true;
    if (::close(fd_) != 0) failed_ = true;
    fd_ = -1;
    return !failed_;
}

std::vector<std::string> ReadUtf8TextLines(const std::string& path, std::size_t maxLength) {
    // Whole lines first: the charset is decided for the file, and a piece cut by bytes could
    // end inside a letter.
    std::vector<std::string> lines;
    TextFileReader reader(kNoLineLimit);
    if (!reader.Open(path)) return lines;
    std::string joined;
    std::string line;
    while (reader.ReadLine(line)) {
        joined += line;
        joined += '\n';
    }
    // A line end is ASCII in both charsets, so the lines survive the conversion.
    const std::string text = BytesToUtf8(joined);
    if (maxLength == 0) maxLength = 1;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        std::string_view rest(text.data() + at, end - at);
        do {
            std::string piece = CutBetweenCharacters(rest, maxLength);
            if (piece.empty()) piece.assign(rest.substr(0, 1));
            rest.remove_prefix(piece.size());
            lines.push_back(std::move(piece));
        } while (!rest.empty());
        at = end + 1;
    }
    return lines;
}

}  // namespace norvane
