// The plain-socket byte stream.
#include "net/byte_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace norvane {

namespace {

class SocketStream final : public ByteStream {
public:
    explicit SocketStream(int descriptor) : fd_(descriptor) {}
    ~SocketStream() override { close(fd_); }
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    IoResult Read(char* buffer, std::size_t capacity) override {
        for (;;) {
            ssize_t n = recv(fd_, buffer, capacity, 0);
            if (n > 0) {
                AcknowledgeAtOnce();
                return {IoStatus::Done, static_cast<std::size_t>(n)};
            }
            if (n == 0) return {IoStatus::Closed};
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::WouldBlock};
            return {IoStatus::Failed};
        }
    }

    IoResult Write(const char* data, std::size_t length) override {
        for (;;) {
            // MSG_NOSIGNAL: a server that hung up must not kill the program with SIGPIPE.
            ssize_t n = send(fd_, data, length, MSG_NOSIGNAL);
            if (n >= 0) return {IoStatus::Done, static_cast<std::size_t>(n)};
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::WouldBlock};
            return {IoStatus::Failed};
        }
    }

    int Descriptor() const override { return fd_; }
    short EventsToRead() const override { return POLLIN; }
    short EventsToWrite() const override { return POLLOUT; }

private:
    // A server that writes a status line and then its data (as nnrpd does, with Nagle on)
    // holds the data back until the status line is acknowledged; a delayed acknowledgement
    // would cost up to 40 ms per reply. Linux drops the quick mode again on its own, so it is
    // asked for after every read (a failure on a non-TCP descriptor is of no concern).
    void AcknowledgeAtOnce() const {
#ifdef TCP_QUICKACK
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
#endif
    }

    int fd_;
};

}  // namespace

std::unique_ptr<ByteStream> MakeSocketStream(int descriptor) {
    return std::make_unique<SocketStream>(descriptor);
}

}  // namespace norvane
