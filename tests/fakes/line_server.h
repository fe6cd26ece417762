// A scripted TCP line server on 127.0.0.1 (port 0) for exact-byte and failure-path tests:
// it plays a script of steps on one accepted connection and records every byte received.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvane::fakes {

struct Step {
    enum class Kind { Expect, Send, SendRaw, Wait, Close };
    Kind kind;
    std::string text;  // Expect: the line without its CR LF; Send: a line (CR LF added);
                       // SendRaw: bytes as they are
    int milliseconds = 0;  // Wait
};

Step Expect(std::string line);
Step Send(std::string line);
Step SendRaw(std::string bytes);
Step Wait(int milliseconds);
Step Close();  // drop the connection

class ScriptedLineServer {
public:
    // Starts listening at once and plays the script on the first connection, in a thread.
    explicit ScriptedLineServer(std::vector<Step> script);
    ~ScriptedLineServer();

    uint16_t Port() const;
    // 127.0.0.1 as the program holds addresses (low byte first octet).
    uint32_t Address() const;
    // Waits (up to timeoutMs) until the script has been played to its end.
    bool Finished(int timeoutMs = 5000);
    // Every byte the client sent, in order.
    std::string Received() const;
    // Empty while every Expect matched; otherwise what was expected and what came.
    std::string Failure() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace norvane::fakes
