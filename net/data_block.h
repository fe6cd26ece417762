// The data block of a line protocol (an NNTP POST, an SMTP DATA): lines dot-stuffed as
// needed, ended by a line with one dot, each line copied to a log file when that exists.
#pragma once

#include <string>

#include "core/text_file.h"

namespace norvane {

class LineConnection;

class DataBlockSender {
public:
    // The copy goes only to a log file that already exists; the log never stops a sending.
    DataBlockSender(LineConnection& connection, const std::string& logPath);
    DataBlockSender(const DataBlockSender&) = delete;
    DataBlockSender& operator=(const DataBlockSender&) = delete;

    // A line made by the program (a header, the empty line before the body), sent as it is.
    void Line(const std::string& line);
    // A line of a text file: a leading dot is doubled, and the line keeps every character,
    // as the receiver takes the dot off again.
    void StuffedLine(const std::string& line);
    // The line with one dot, pushed to the server at once.
    void End();

private:
    void Send(const std::string& line, bool push);

    LineConnection& connection_;
    TextFileWriter log_;
};

}  // namespace norvane
