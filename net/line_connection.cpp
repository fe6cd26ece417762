// The line connection and the module state every protocol shares: hooks, receive time-out
// and the progress count.
#include "net/line_connection.h"

#include <algorithm>
#include <utility>

#include "core/settings.h"
#include "core/text.h"
#include "net/certificate_trust.h"
#include "net/clock.h"

namespace norvane {

namespace {

struct LineModuleState {
    std::function<void(const std::string&)> status;
    std::function<bool()> cancel;
    std::string progressText;
    int32_t progressCount = 0;
};

LineModuleState& Module() {
    static LineModuleState state;
    return state;
}

// How many lines a transfer reads between two looks at the clock for the pump.
constexpr uint32_t kLinesPerLook = 64;
// The rest of a line beyond a read's limit is dropped in pieces of this size.
constexpr std::size_t kDroppedPiece = 64 * 1024;

}  // namespace

LineConnection::~LineConnection() {
    // A dialogue that gave up early must not leave its socket behind.
    if (socket_.handle != 0) TcpClose(socket_);
}

bool LineConnection::Open(uint32_t address, uint16_t port) {
    return Open(std::vector<Endpoint>{Endpoint::FromIpv4(address, port)});
}

bool LineConnection::Open(const std::vector<Endpoint>& endpoints) {
    // The News window opens its one connection again for every server connection.
    if (socket_.handle != 0) TcpClose(socket_);
    // A failed attempt leaves an abandoned connection abandoned: the next command tries again.
    return Opened(TcpOpenAny(endpoints, socket_));
}

bool LineConnection::OpenTls(uint32_t address, uint16_t port, const std::string& peerName) {
    return OpenTls(std::vector<Endpoint>{Endpoint::FromIpv4(address, port)}, peerName);
}

bool LineConnection::OpenTls(const std::vector<Endpoint>& endpoints,
                             const std::string& peerName) {
    if (socket_.handle != 0) TcpClose(socket_);
    return Opened(TcpOpenTls(endpoints, peerName, ReceiveTimeout(), socket_, securityFailure_));
}

bool LineConnection::Opened(bool opened) {
    if (!opened) {
        openFailure_ = LastConnectFailure();
        return false;
    }
    openFailure_ = {};
    readFailure_ = ConnectError::None;
    outOfStep_ = false;
    return true;
}

bool LineConnection::StartTls(const std::string& peerName) {
    // The driver has closed the connection when this fails; the dialogue is over, not out
    // of step, so nothing opens it again behind the user's back.
    return TcpStartTls(socket_, peerName, ReceiveTimeout(), securityFailure_);
}

bool LineConnection::StartCompression() {
    return TcpStartCompression(socket_, securityFailure_);
}

bool LineConnection::Compressed() const { return TcpCompressed(socket_); }

bool LineConnection::Encrypted() const { return TcpEncrypted(socket_); }

bool LineConnection::Open(const Endpoint& endpoint) {
    return Open(std::vector<Endpoint>{endpoint});
}

bool LineConnection::OpenTls(const Endpoint& endpoint, const std::string& peerName) {
    return OpenTls(std::vector<Endpoint>{endpoint}, peerName);
}

std::string LineConnection::OpenFailureText() const {
    std::string text = ConnectErrorText(openFailure_.error);
    const std::string& detail = openFailure_.detail.empty() ? securityFailure_ : openFailure_.detail;
    if (!detail.empty()) text += " (" + detail + ")";
    return text;
}

void LineConnection::Close() {
    TcpClose(socket_);
    outOfStep_ = false;
}

void LineConnection::Abandon() {
    if (socket_.handle != 0) TcpClose(socket_);
    outOfStep_ = true;
}

bool LineConnection::ReadLine(std::string& text, std::size_t capacity, bool& lineEnded) {
    if (socket_.handle == 0) {
        readFailure_ = ConnectError::Closed;
        text.clear();
        lineEnded = false;
        return false;
    }
    if (CancelHook() || !TcpReceiveLine(text, capacity, ReceiveTimeout(), lineEnded, socket_)) {
        // Asked before Abandon closes the socket: a connection still up when nothing came
        // was waited on in vain, one that is down was ended by the server.
        readFailure_ = CancelHook()              ? ConnectError::Cancelled
                       : TcpConnected(socket_) ? ConnectError::TimedOut
                                               : ConnectError::Closed;
        Abandon();
        text.clear();
        lineEnded = false;
        return false;
    }
    if (++linesSinceLook_ >= kLinesPerLook) {
        linesSinceLook_ = 0;
        const uint32_t now = ClockTicks();
        if (now != lastPumpTick_) {
            lastPumpTick_ = now;
            CallPumpHook();
        }
    }
    return true;
}

void LineConnection::WriteLine(const std::string& text, bool push) {
    // A command only partly written puts the dialogue out of step as a lost reply does.
    if (socket_.handle != 0 && !TcpSendLine(text, push, false, socket_)) Abandon();
}

void LineConnection::Process() { DriverProcess(); }

bool LineConnection::Connected() { return TcpConnected(socket_); }

void StatusHook(const std::string& text) {
    auto& hook = Module().status;
    if (hook) hook(text);
}

bool CancelHook() {
    auto& hook = Module().cancel;
    return hook ? hook() : false;
}

void SetStatusHook(std::function<void(const std::string&)> hook) {
    Module().status = std::move(hook);
}

void SetCancelHook(std::function<bool()> hook) {
    Module().cancel = hook;
    SetWaitCancelHook(std::move(hook));
}

void ResetHooks() {
    Module() = LineModuleState{};
    SetCertificateHook(nullptr);
    SetWaitCancelHook(nullptr);
    SetPumpHook(nullptr);
}

// The setting is the one place the time-out lives, so a changed setting takes effect at once.
uint16_t ReceiveTimeout() { return GetSettings().timeout; }

void SetReceiveTimeout(uint16_t ticks) { GetSettings().timeout = ticks; }

void ReadReply(LineConnection& connection, std::string& reply) {
    bool lineEnded = false;
    if (!connection.ReadLine(reply, kMaxText, lineEnded)) {
        reply = kTimeoutReply;
    }
}

void SendCommand(LineConnection& connection, const std::string& command, std::string& reply) {
    connection.WriteLine(command, true);
    ReadReply(connection, reply);
}

void SendCommandShown(LineConnection& connection, const std::string& command,
                      std::string& reply) {
    StatusHook(command);
    connection.WriteLine(command, true);
    ReadReply(connection, reply);
    StatusHook(reply);
}

bool ReadRawLine(LineConnection& connection, std::string& text) {
    bool lineEnded = false;
    return connection.ReadLine(text, kMaxText, lineEnded);
}

LineRead ReadWholeLine(LineConnection& connection, std::string& text, std::size_t limit,
                       LineRest rest) {
    bool lineEnded = false;
    if (!connection.ReadLine(text, std::max<std::size_t>(limit, 1), lineEnded)) {
        return LineRead::Failed;
    }
    if (lineEnded) return LineRead::Complete;
    if (rest == LineRest::Follows) return LineRead::Cut;
    std::string dropped;
    do {
        if (!connection.ReadLine(dropped, kDroppedPiece, lineEnded)) {
            text.clear();
            return LineRead::Failed;
        }
    } while (!lineEnded);
    return LineRead::Cut;
}

int32_t ReplyCode(const std::string& reply) {
    // Longer than any code: read as none rather than wrapped round to one.
    constexpr std::size_t kMaxDigits = 9;
    std::size_t i = reply.find_first_not_of(' ');
    if (i == std::string::npos) return 0;
    int32_t code = 0;
    for (std::size_t digits = 0; i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i) {
        if (++digits > kMaxDigits) return 0;
        code = code * 10 + (reply[i] - '0');
    }
    return code;
}

bool ReplyIsOk(const std::string& reply) { return FirstWord(reply) == "+OK"; }

bool WrongReplyShown(const std::string& reply, int32_t code) {
    if (ReplyCode(reply) == code) return false;
    ShowMessageFor(reply, 2000);
    return true;
}

void ShowMessageFor(const std::string& text, uint32_t milliseconds) {
    StatusHook(text);
    // Sliced like every other wait: without the pump the status line would not even be
    // painted before it is cleared again.
    WaitUntil(DeadlineAfter(milliseconds));
    StatusHook("");
}

void ProgressStart(const std::string& text) {
    LineModuleState& m = Module();
    m.progressText = CutText(text);
    m.progressCount = 0;
    StatusHook(m.progressText);
}

void ProgressTick() {
    LineModuleState& m = Module();
    ++m.progressCount;
    if (m.progressCount % 10 == 0) StatusHook(CutText(m.progressText + " " + IntToText(m.progressCount)));
}

void ProgressClear() {
    LineModuleState& m = Module();
    m.progressCount = 0;
    m.progressText.clear();
    StatusHook("");
}

}  // namespace norvane
