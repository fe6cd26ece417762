// A TCP proxy on 127.0.0.1 that passes one connection through to a real server and cuts
// it once a given number of bytes has gone from the server to the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace norvane::fakes {

class CuttingProxy {
public:
    CuttingProxy(uint16_t serverPort, std::size_t cutAfter);
    ~CuttingProxy();
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    uint16_t Port() const;
    // Bytes passed from the server to the client so far.
    std::size_t Passed() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace norvane::fakes
