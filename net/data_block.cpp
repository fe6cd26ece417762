// Sending a dot-stuffed data block with its log copy.
#include "net/data_block.h"

#include "core/text.h"
#include "net/line_connection.h"

namespace norvane {

DataBlockSender::DataBlockSender(LineConnection& connection, const std::string& logPath)
    : connection_(connection) {
    // Without an existing file log_ stays closed, and Send then skips the copy.
    if (FileExists(logPath)) log_.Open(logPath, TextFileWriter::Mode::AppendExisting);
}

void DataBlockSender::Line(const std::string& line) { Send(line, false); }

void DataBlockSender::StuffedLine(const std::string& line) {
    // Stuffing happens before Send, so the log copy holds the doubled dot as well: ".sig" is both
    // sent and logged as "..sig".
    Send(line.starts_with('.') ? "." + line : line, false);
}

void DataBlockSender::End() { Send(".", true); }

void DataBlockSender::Send(const std::string& line, bool push) {
    connection_.WriteLine(line, push);
    if (log_.IsOpen()) log_.WriteLine(line);
    ProgressTick();
}

}  // namespace norvane
