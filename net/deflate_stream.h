// The compressed byte stream of NNTP COMPRESS DEFLATE (RFC 8054): raw deflate both ways over
// the stream below it (plain or TLS), every write flushed so that a command goes out whole.
#pragma once

#include <memory>
#include <string>

#include "net/byte_stream.h"

namespace norvane {

// Takes over the stream below (and with it the socket) when it succeeds. Null, with failure
// set and inner left as it was, when zlib cannot be set up. A corrupt compressed stream from
// the peer makes Read fail; it never waits for bytes that cannot make sense.
std::unique_ptr<ByteStream> MakeDeflateStream(std::unique_ptr<ByteStream>& inner,
                                              std::string& failure);

}  // namespace norvane
