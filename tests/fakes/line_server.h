// A scripted TCP line server on 127.0.0.1 (port 0) for exact-byte and failure-path tests:
// it plays a script of steps on one accepted connection and records every byte received.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvane::fakes {

struct Step {
    enum class Kind { Expect, Send, SendRaw, Wait, Close, TlsHandshake, SkipUntil, Compress };
    Kind kind;
    std::string text;      // Expect, SkipUntil: the line without its CR LF; Send: a line
                           // (CR LF added); SendRaw: bytes; TlsHandshake: the certificate file
    int milliseconds = 0;  // Wait
    std::string keyFile;   // TlsHandshake
};

Step Expect(std::string line);
Step Send(std::string line);
Step SendRaw(std::string bytes);
Step Wait(int milliseconds);
Step Close();  // drop the connection
// Takes lines, whatever they say, up to and including this one: for a data block whose
// lines a test reads from Received() afterwards, without guessing how long it takes.
Step SkipUntil(std::string line);
// Takes the server's side of a TLS handshake with this certificate (PEM) and key; every
// later step reads and writes through TLS, and Received() records the plain text. First in
// a script: implicit TLS; after the reply to STARTTLS or STLS: the upgrade.
Step TlsHandshake(std::string certificateFile, std::string keyFile);
// Turns on raw deflate both ways (RFC 8054), after the reply to COMPRESS DEFLATE: every later
// step reads and writes compressed (each Send flushed whole), above TLS when that is on, and
// Received() records the plain text. SendRaw after it sends its bytes as they are, not
// compressed, so a test can hand the client a corrupt stream.
Step Compress();

class ScriptedLineServer {
public:
    // Starts listening at once and plays the script on the first connection, in a thread.
    // port 0 takes a free one; another port, one an earlier server used (a client that
    // remembers something per host and port meets the same server again).
    explicit ScriptedLineServer(std::vector<Step> script, uint16_t port = 0);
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
