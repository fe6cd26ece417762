// Reading and writing folder-file lines: CR LF or LF read, CR LF written, lines of at most
// 255 bytes handed out in pieces that remember whether they start or end a physical line,
// with the byte offset of every piece.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <memory>

namespace norvane {

inline constexpr std::string_view kSeparatorStart = "From ";
// The separator line of a message whose append has not been committed yet: written with a
// NUL in place of its "F", which becomes "F" in one byte once the whole message is on disk.
// A crash in between leaves a block that readers recognise and drop.
inline constexpr std::string_view kUncommittedStart{"\0rom ", 5};

inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

class FolderLineReader {
public:
    // Reads from the file's current position, which is the given byte offset. A whole
    // folder is read with a larger buffer than a single message.
    static constexpr std::size_t kMessageBuffer = 1 << 16;
    static constexpr std::size_t kFolderBuffer = 1 << 18;
    explicit FolderLineReader(std::FILE* file, int64_t offset = 0,
                              std::size_t bufferSize = kMessageBuffer);

    // The next piece; false at the end of the file or on a read error (Failed).
    bool Next();
    // True when bytes follow the last piece: the file goes on.
    bool More();
    bool Failed() const { return failed_; }

    std::string_view Piece() const { return piece_; }
    bool LineStart() const { return lineStart_; }
    bool LineEnd() const { return lineEnd_; }
    int64_t PieceOffset() const { return pieceOffset_; }
    // Only a piece that starts a physical line can open a message; the tail of an
    // overlong line never splits a message in two.
    bool IsSeparator() const { return lineStart_ && StartsWith(piece_, kSeparatorStart); }
    bool IsUncommitted() const { return lineStart_ && StartsWith(piece_, kUncommittedStart); }
    // Where a message ends: the next separator or the start of an uncommitted block.
    bool IsBoundary() const { return IsSeparator() || IsUncommitted(); }
    bool IsEmptyLine() const { return lineStart_ && lineEnd_ && piece_.empty(); }

private:
    bool Fill(std::size_t wanted);

    std::FILE* file_;
    std::unique_ptr<char[]> buffer_;  // not cleared first: only what was read is looked at
    std::size_t capacity_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    int64_t offset_;  // of buffer_[begin_]
    bool atEof_ = false;
    bool failed_ = false;
    std::string_view piece_;
    bool lineStart_ = true;
    bool lineEnd_ = true;
    int64_t pieceOffset_ = 0;
};

// Writes a piece, and CR LF when it ends its line. False when the write failed.
bool WritePiece(std::FILE* file, std::string_view piece, bool lineEnd);
inline bool WriteFolderLine(std::FILE* file, std::string_view line) {
    return WritePiece(file, line, true);
}

// Flushes the stream and forces it to disk.
bool SyncFile(std::FILE* file);

}  // namespace norvane
