// One line-protocol engine under NNTP, SMTP and POP3: a TCP connection spoken in lines,
// replies with a time-out that turns into a synthetic reply, and the status, cancel and
// progress hooks through which protocol code reports to the user interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/driver.h"

namespace norvane {

inline constexpr const char* kTimeoutReply = "599 Command time out";

class LineConnection {
public:
    LineConnection() = default;
    // Closes a connection still open.
    virtual ~LineConnection();
    LineConnection(const LineConnection&) = delete;
    LineConnection& operator=(const LineConnection&) = delete;

    virtual bool Open(uint32_t address, uint16_t port);
    virtual void Close();
    virtual bool ReadLine(std::string& text, uint8_t capacity, bool& lineEnded);
    virtual void WriteLine(const std::string& text, bool push);
    virtual void Process();
    virtual bool Connected();

    TcpSocket& Socket() { return socket_; }

private:
    TcpSocket socket_;
};

// Hooks; defaults do nothing (CancelHook answers false).
void StatusHook(const std::string& text);
bool CancelHook();
void SetStatusHook(std::function<void(const std::string&)> hook);
void SetCancelHook(std::function<bool()> hook);
void ResetHooks();

// The receive time-out in clock ticks, from the timeout setting (default 600).
uint16_t ReceiveTimeout();
void SetReceiveTimeout(uint16_t ticks);

void ReadReply(LineConnection& connection, std::string& reply);
void SendCommand(LineConnection& connection, const std::string& command, std::string& reply);
void SendCommandShown(LineConnection& connection, const std::string& command, std::string& reply);
bool ReadRawLine(LineConnection& connection, std::string& text);
// True when the reply's code differs from code (the reply is then shown for 2 seconds).
bool ExpectReply(const std::string& reply, int32_t code);
void ShowMessageFor(const std::string& text, uint32_t milliseconds);

void ProgressStart(const std::string& text);
void ProgressTick();
void ProgressClear();

}  // namespace norvane
