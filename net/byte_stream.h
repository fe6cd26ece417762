// The byte stream under each driver connection: plain sockets today, so that an encrypted
// stream can be slipped in later without touching the line connection or the protocols.
#pragma once

#include <cstddef>
#include <memory>

namespace norvane {

enum class IoStatus { Done, WouldBlock, Closed, Failed };

struct IoResult {
    IoStatus status = IoStatus::Failed;
    std::size_t bytes = 0;  // with Done: how many bytes were read or written
};

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Never blocks; WouldBlock means "poll and try again".
    virtual IoResult Read(char* buffer, std::size_t capacity) = 0;
    virtual IoResult Write(const char* data, std::size_t length) = 0;
    // What to poll, and the poll events that let a blocked Read or Write go on (an encrypted
    // stream may need to write while it reads, and the other way round).
    virtual int Descriptor() const = 0;
    virtual short EventsToRead() const = 0;
    virtual short EventsToWrite() const = 0;
};

// Takes over a connected non-blocking socket and closes it when destroyed.
std::unique_ptr<ByteStream> MakeSocketStream(int descriptor);

}  // namespace norvane
