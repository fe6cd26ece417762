// Line-oriented reading and writing of the user's text files (NEWS.INI, NEWS.ID, POST.LOG,
// message and signature files, saved articles): CR LF written, CR LF or LF read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvane {

// Reads lines of at most maxLength bytes (255 unless told); a longer line arrives in
// pieces. A line end is LF, with a CR before it dropped, so files edited with Linux tools
// read the same.
class TextFileReader {
public:
    explicit TextFileReader(std::size_t maxLength = 255) : maxLength_(maxLength) {}
    ~TextFileReader();
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    bool Open(const std::string& path);
    // False at the end of the file or on a read error (Failed tells them apart).
    bool ReadLine(std::string& line);
    // The same line without a copy: the view stands until the next call.
    bool ReadLine(std::string_view& line);
    bool Failed() const { return failed_; }
    void Close();

private:
    bool Fill();

    std::size_t maxLength_;
    int fd_ = -1;
    bool failed_ = false;
    bool atEnd_ = false;
    std::string buffer_;
    std::size_t position_ = 0;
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

}  // namespace norvane
