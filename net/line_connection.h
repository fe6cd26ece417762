// One line-protocol engine under NNTP, SMTP and POP3: a TCP connection spoken in lines,
// replies with a time-out that turns into a synthetic reply, and the status, cancel and
// progress hooks through which protocol code reports to the user interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
    bool Open(const Endpoint& endpoint);
    // Every address of a name in turn until one answers (net/driver.h TcpOpenAny).
    virtual bool Open(const std::vector<Endpoint>& endpoints);
    // Open with TLS from the first byte (NNTP on 563, POP3 on 995, SMTP on 465). peerName
    // is the host the user configured, not the address it resolved to: it goes out as SNI
    // and the certificate is checked against it. The handshake is bounded by the receive
    // time-out and ends on Cancel; a certificate that fails and is not trusted by the user
    // (net/certificate_trust.h) closes the connection before any protocol byte is sent.
    virtual bool OpenTls(uint32_t address, uint16_t port, const std::string& peerName);
    bool OpenTls(const Endpoint& endpoint, const std::string& peerName);
    virtual bool OpenTls(const std::vector<Endpoint>& endpoints, const std::string& peerName);
    // Why the last Open or OpenTls failed, as a value; error None after a success.
    const ConnectFailure& OpenFailure() const { return openFailure_; }
    // The same in words: the reason, with the TLS layer's or the system's detail after it in
    // brackets when there is one ("connection refused", "TLS failure (certificate expired)").
    std::string OpenFailureText() const;
    // A failure found before any open (the name has no address), kept for the message.
    void SetOpenFailure(ConnectFailure failure) { openFailure_ = std::move(failure); }
    // Upgrades the open connection in place after the server's yes to STARTTLS or STLS.
    // Refused while bytes the server sent after that reply are unread. Whenever it returns
    // false the connection is closed: it never goes on in clear.
    virtual bool StartTls(const std::string& peerName);
    // True while the connection is open and encrypted.
    bool Encrypted() const;
    // Why the last OpenTls, StartTls or StartCompression failed, in words, for the message the protocol
    // shows; empty after a success.
    const std::string& SecurityFailure() const { return securityFailure_; }
    // Compresses the open connection in place after the server's 206 to COMPRESS DEFLATE.
    // Refused while bytes the server sent after that reply are unread; whenever it returns
    // false the connection is closed, as for StartTls.
    virtual bool StartCompression();
    // True while the connection is open and compressed.
    bool Compressed() const;
    // The program's own close (disconnect): the connection stays closed.
    virtual void Close();
    // A line read that fails (time-out, Cancel, the end of the connection) leaves the
    // dialogue out of step: whatever the server sends later would be taken for the answer
    // to the next command. The connection is then closed and marked out of step, so that
    // the protocol opens it again before its next command instead of reading on.
    // At most capacity bytes: a longer line comes in pieces, lineEnded false for all but
    // the last.
    virtual bool ReadLine(std::string& text, std::size_t capacity, bool& lineEnded);
    // Why the last failed ReadLine failed: TimedOut (nothing came in time), Closed (the server
    // ended the connection), Cancelled; None while no read has failed since the last Open.
    ConnectError ReadFailure() const { return readFailure_; }
    virtual void WriteLine(const std::string& text, bool push);
    virtual void Process();
    virtual bool Connected();

    // Closes the connection as out of step (see ReadLine).
    void Abandon();
    // True after Abandon until the next successful Open or a Close.
    bool OutOfStep() const { return outOfStep_; }

    TcpSocket& Socket() { return socket_; }

private:
    // What an open's outcome leaves behind: the failure's reason, or a connection in step.
    bool Opened(bool opened);

    TcpSocket socket_;
    bool outOfStep_ = false;
    std::string securityFailure_;
    ConnectFailure openFailure_;
    ConnectError readFailure_ = ConnectError::None;
    // A transfer that never has to wait never reaches the pump of the driver's waits;
    // every so many lines the clock is looked at, and the pump runs once a tick has passed.
    uint32_t linesSinceLook_ = 0;
    uint32_t lastPumpTick_ = 0;
};

// Hooks; defaults do nothing (CancelHook answers false). The cancel hook is asked before
// every line read and in every wait of the driver: once it answers true, reads and waits
// fail at once and a connection in the middle of a reply is abandoned.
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

// What ReadWholeLine delivered: the whole line; the first limit bytes of a longer line;
// nothing, because the read failed (the connection is then abandoned, as by ReadLine).
enum class LineRead { Complete, Cut, Failed };
// What becomes of the rest of a line longer than the limit: read and dropped, so that the
// next read starts at the next line; or left to be read, so that the next read goes on
// with it (a part of at most limit bytes, Cut again when still more follows).
enum class LineRest { Drop, Follows };
// One line, without its line end, of at most limit bytes (a limit of 0 counts as 1). The
// cancel hook is asked before every read, as for ReadLine. A line that the end of the
// connection cuts off is Failed when its rest is dropped, Cut when it follows.
LineRead ReadWholeLine(LineConnection& connection, std::string& text, std::size_t limit,
                       LineRest rest = LineRest::Drop);

// The code a numeric reply (NNTP, SMTP) begins with, blanks before it skipped; 0 when it
// begins with no number. "211-more" reads as 211.
int32_t ReplyCode(const std::string& reply);
// POP3's positive status indicator.
bool ReplyIsOk(const std::string& reply);
// True when the reply's code is not code; the wrong reply is then shown for 2 seconds.
bool WrongReplyShown(const std::string& reply, int32_t code);
void ShowMessageFor(const std::string& text, uint32_t milliseconds);

void ProgressStart(const std::string& text);
void ProgressTick();
void ProgressClear();

}  // namespace norvane
