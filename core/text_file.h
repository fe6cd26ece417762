// Line-oriented reading and writing of the user's text files (NEWS.PRM, NEWS.INI, NEWS.ID,
// POST.LOG, message and signature files, saved articles).
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace norvane {

// A reader limit that never splits a line: a line is as long as the file makes it.
inline constexpr std::size_t kNoLineLimit = std::numeric_limits<std::size_t>::max();

// Reads lines of at most maxLength bytes. A line ends at CR LF, LF or a lone CR, so files
// from Windows, Linux and old Mac editors read alike. A longer line arrives in pieces
// (kPieces) or is cut, its tail dropped up to its line end (kCut): a cut line never turns
// into a second line.
class TextFileReader {
public:
    enum class LongLines { kPieces, kCut };

    explicit TextFileReader(std::size_t maxLength = kMaxText,
                            LongLines longLines = LongLines::kPieces)
        : maxLength_(maxLength == 0 ? 1 : maxLength), longLines_(longLines) {}
    ~TextFileReader();
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    // False when the file cannot be opened; errno tells why.
    bool Open(const std::string& path);
    // False at the end of the file or on a read error (Failed tells them apart).
    bool ReadLine(std::string& line);
    // The same line without a copy: the view stands until the next call.
    bool ReadLine(std::string_view& line);
    bool Failed() const { return failed_; }
    // The last line handed out was longer than maxLength and lost its tail (kCut only).
    bool LineWasCut() const { return lineCut_; }
    void Close();

private:
    bool Fill();
    // Takes the line end that starts at buffer_[position_], if one does; false when more of
    // the file must be seen first to tell a lone CR from CR LF.
    bool TakeLineEnd();
    void SkipToLineEnd();

    std::size_t maxLength_;
    LongLines longLines_;
    int fd_ = -1;
    bool failed_ = false;
    bool atEnd_ = false;
    bool lineCut_ = false;
    std::string buffer_;
    std::size_t position_ = 0;
    std::string cutLine_;
};

// Buffered writer of lines ended by CR LF. Every failure is remembered, so one check of
// Close tells whether the whole file reached the disk.
class TextFileWriter {
public:
    enum class Mode { Create, AppendExisting };

    TextFileWriter() = default;
    ~TextFileWriter();
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    // Create makes or empties the file; AppendExisting fails when the file is missing.
    bool Open(const std::string& path, Mode mode);
    bool IsOpen() const { return fd_ >= 0; }
    // Appends the line and CR LF; false once any write has failed.
    bool WriteLine(const std::string& line);
    // Appends bytes as they are (lines already ended); false once any write has failed.
    bool Write(std::string_view bytes);
    // Writes what is buffered, optionally forces it to disk, and closes; true when every
    // write, the sync and the close succeeded.
    bool Close(bool sync = false);
    bool Failed() const { return failed_; }

private:
    bool Flush();
    bool WriteAll(std::string_view bytes);

    int fd_ = -1;
    bool failed_ = false;
    std::string buffer_;
};

// The lines of a file the user wrote with any editor (a signature), as UTF-8: the file is
// taken as UTF-8 when all of it is valid, else as Windows-1252, so a charset label of UTF-8
// stays true. A line longer than maxLength comes in pieces cut between letters. What a read
// error cuts off is left out; a file that cannot be opened gives no lines.
std::vector<std::string> ReadUtf8TextLines(const std::string& path,
                                           std::size_t maxLength = kMaxText);

}  // namespace norvane
