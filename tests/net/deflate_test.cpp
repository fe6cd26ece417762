// The compressed byte stream between two ends of a socket pair: what one end writes the
// other reads back unchanged, and a corrupt stream fails the read instead of waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>

#include "net/byte_stream.h"
#include "net/deflate_stream.h"

namespace norvane {
namespace {

struct Pair {
    std::unique_ptr<ByteStream> a, b;
    int rawB = -1;  // b's socket, for writing bytes that bypass a's compression
};

Pair MakePair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    Pair p;
    p.rawB = fds[1];
    std::unique_ptr<ByteStream> a = MakeSocketStream(fds[0]);
    std::unique_ptr<ByteStream> b = MakeSocketStream(fds[1]);
    std::string failure;
    p.a = MakeDeflateStream(a, failure);
    p.b = MakeDeflateStream(b, failure);
    EXPECT_TRUE(p.a && p.b) << failure;
    return p;
}

// Writes every piece through `from` while reading `to`, never blocking for good: both ends
// are driven in one thread, as the driver drives one connection. Returns what `to` read.
std::string Transfer(ByteStream& from, ByteStream& to, const std::vector<std::string>& pieces,
                     std::size_t expected) {
    std::string got;
    std::size_t piece = 0, offset = 0;
    int idle = 0;
    while (got.size() < expected && idle < 1000) {
        bool progressed = false;
        if (piece < pieces.size()) {
            const std::string& p = pieces[piece];
            IoResult w = from.Write(p.data() + offset, p.size() - offset);
            if (w.status == IoStatus::Done) {
                offset += w.bytes;
                progressed = progressed || w.bytes > 0;
                if (offset == p.size()) {
                    ++piece;
                    offset = 0;
                }
            } else if (w.status != IoStatus::WouldBlock) {
                ADD_FAILURE() << "write failed";
                return got;
            }
        } else {
            // What the writer still holds goes out when it is asked to read.
            char none[1];
            from.Read(none, 0);
        }
        char buffer[7000];
        IoResult r = to.Read(buffer, sizeof buffer);
        if (r.status == IoStatus::Done) {
            got.append(buffer, r.bytes);
            progressed = progressed || r.bytes > 0;
        } else if (r.status != IoStatus::WouldBlock) {
            ADD_FAILURE() << "read failed";
            return got;
        }
        if (!progressed) {
            pollfd p[2] = {{from.Descriptor(), from.EventsToWrite(), 0},
                           {to.Descriptor(), to.EventsToRead(), 0}};
            if (poll(p, 2, 100) == 0) ++idle;
        }
    }
    return got;
}

TEST(DeflateStreamTest, LargeDataAndManySmallWritesComeThroughUnchanged) {
    std::mt19937 random(7);
    std::string noise(3 * 1024 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::string text;
    while (text.size() < 2 * 1024 * 1024) text += "Subject: Re: gear ratios and chain lines\r\n";
    std::vector<std::string> lines;
    std::string joined;
    for (int i = 0; i < 5000; ++i) {
        lines.push_back("ARTICLE " + std::to_string(i) + "\r\n");
        joined += lines.back();
    }
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string whole;
    } cases[] = {
        {"incompressible", {noise}, noise},
        {"text", {text}, text},
        {"many small writes", lines, joined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p = MakePair();
        EXPECT_EQ(Transfer(*p.a, *p.b, c.pieces, c.whole.size()), c.whole);
        // And the other way on the same pair.
        EXPECT_EQ(Transfer(*p.b, *p.a, c.pieces, c.whole.size()), c.whole);
    }
}

TEST(DeflateStreamTest, EachWriteCanBeReadWholeBeforeTheNext) {
    // A command must reach the server whole at once, not wait inside the compressor.
    Pair p = MakePair();
    for (const std::string line : {"GROUP misc.test\r\n", "ARTICLE 3000234\r\n", "QUIT\r\n"}) {
        ASSERT_EQ(p.a->Write(line.data(), line.size()).status, IoStatus::Done);
        EXPECT_EQ(Transfer(*p.a, *p.b, {}, line.size()), line);
    }
}

TEST(DeflateStreamTest, CorruptStreamFailsTheRead) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        // Block type 3 does not exist.
        {"reserved block type", std::string("\xff\xff\xff\xff", 4)},
        {"stored block with a wrong length check", std::string("\x00\x05\x00\x00\x00hello", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p = MakePair();
        // Written on b's socket past its compressor, so a reads them as deflate data.
        ASSERT_EQ(write(p.rawB, c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
        char buffer[256];
        IoResult r{IoStatus::WouldBlock, 0};
        for (int i = 0; i < 100 && r.status == IoStatus::WouldBlock; ++i) {
            pollfd pf{p.a->Descriptor(), p.a->EventsToRead(), 0};
            poll(&pf, 1, 100);
            r = p.a->Read(buffer, sizeof buffer);
        }
        EXPECT_EQ(r.status, IoStatus::Failed);
        // And it stays failed.
        EXPECT_EQ(p.a->Read(buffer, sizeof buffer).status, IoStatus::Failed);
    }
}

TEST(DeflateStreamTest, PeerThatHangsUpEndsTheRead) {
    Pair p = MakePair();
    p.b.reset();
    char buffer[16];
    IoResult r{IoStatus::WouldBlock, 0};
    for (int i = 0; i < 100 && r.status == IoStatus::WouldBlock; ++i) {
        pollfd pf{p.a->Descriptor(), p.a->EventsToRead(), 0};
        poll(&pf, 1, 100);
        r = p.a->Read(buffer, sizeof buffer);
    }
    EXPECT_EQ(r.status, IoStatus::Closed);
}

}  // namespace
}  // namespace norvane
