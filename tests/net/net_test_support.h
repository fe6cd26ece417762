// What the net tests share: a clock that runs as fast as a test needs, a fixture that
// leaves the program-wide network state as it found it, and a port nobody listens on.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "net/clock.h"
#include "net/driver.h"
#include "net/line_connection.h"

namespace norvane::testing {

// Moves on by a fixed step each time it is read, so waits of many seconds end after a few
// slices of real time.
class SteppingClock {
public:
    explicit SteppingClock(uint64_t stepMs) : now_(std::make_shared<uint64_t>(1000000)) {
        auto now = now_;
        SetClockSourceForTest([now, stepMs] { return *now += stepMs; });
    }
    ~SteppingClock() { SetClockSourceForTest(nullptr); }
    SteppingClock(const SteppingClock&) = delete;
    SteppingClock& operator=(const SteppingClock&) = delete;
    uint64_t Milliseconds() const { return *now_; }

private:
    std::shared_ptr<uint64_t> now_;
};

// Resets the driver, hooks, NetInfo and settings before and after each test.
class NetFixture : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    static void ResetAll() {
        ResetDriverForTest();
        ResetHooks();
        ResetNetInfo();
        ResetSettings();
        SetClockSourceForTest(nullptr);
    }
    // Every status text, in order.
    void RecordStatus() {
        SetStatusHook([this](const std::string& text) { status.push_back(text); });
    }
    std::vector<std::string> status;
};

// A loopback port that was free a moment ago: connecting to it is refused.
inline uint16_t UnusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

inline constexpr uint32_t kLoopback = 0x0100007Fu;  // 127.0.0.1, low byte first octet

}  // namespace norvane::testing
