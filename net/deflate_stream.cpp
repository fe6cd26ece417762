// Raw deflate (no zlib or gzip wrapper, windowBits -15) over another byte stream.
#include "net/deflate_stream.h"

#include <zlib.h>

#include <vector>

namespace norvane {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

class DeflateStream : public ByteStream {
public:
    explicit DeflateStream(std::unique_ptr<ByteStream> inner) : inner_(std::move(inner)) {}
    ~DeflateStream() override {
        if (deflating_) deflateEnd(&out_);
        if (inflating_) inflateEnd(&in_);
    }

    bool Init(std::string& failure) {
        // Memory level 8 and the full window are what RFC 8054 servers expect of a peer.
        if (deflateInit2(&out_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
            Z_OK) {
            failure = "Compression cannot be set up";
            return false;
        }
        deflating_ = true;
        if (inflateInit2(&in_, -15) != Z_OK) {
            failure = "Compression cannot be set up";
            return false;
        }
        inflating_ = true;
        return true;
    }

    std::unique_ptr<ByteStream> Release() { return std::move(inner_); }

    IoResult Read(char* buffer, std::size_t capacity) override {
        if (failed_) return {IoStatus::Failed, 0};
        // A command still held here is what the answer waits for.
        if (DrainOutput() == IoStatus::Failed) return {IoStatus::Failed, 0};
        if (capacity == 0) return {IoStatus::Done, 0};
        for (;;) {
            if (ended_) return {IoStatus::Closed, 0};
            if (inBegin_ < input_.size() || outputHeld_) {
                in_.next_in = reinterpret_cast<Bytef*>(input_.data() + inBegin_);
                in_.avail_in = static_cast<uInt>(input_.size() - inBegin_);
                in_.next_out = reinterpret_cast<Bytef*>(buffer);
                in_.avail_out = static_cast<uInt>(capacity > kBlock ? kBlock : capacity);
                const uInt room = in_.avail_out;
                const int rc = inflate(&in_, Z_SYNC_FLUSH);
                inBegin_ = input_.size() - in_.avail_in;
                const std::size_t produced = room - in_.avail_out;
                // A full buffer may leave decoded bytes inside zlib with no input left.
                outputHeld_ = in_.avail_out == 0;
                if (rc == Z_STREAM_END) ended_ = true;
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                    failed_ = true;
                    return {IoStatus::Failed, 0};
                }
                if (produced > 0) return {IoStatus::Done, produced};
                if (ended_) continue;
                if (rc == Z_OK && inBegin_ < input_.size()) continue;
            }
            // What is left cannot be decoded without more compressed bytes.
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(inBegin_));
            inBegin_ = 0;
            const std::size_t kept = input_.size();
            input_.resize(kept + kBlock);
            const IoResult r = inner_->Read(input_.data() + kept, kBlock);
            input_.resize(kept + (r.status == IoStatus::Done ? r.bytes : 0));
            if (r.status != IoStatus::Done) {
                if (r.status == IoStatus::Failed) failed_ = true;
                return {r.status, 0};
            }
            if (r.bytes == 0) return {IoStatus::WouldBlock, 0};
        }
    }

    IoResult Write(const char* data, std::size_t length) override {
        if (failed_) return {IoStatus::Failed, 0};
        // Compressed bytes the stream below has not taken yet come first; no new bytes are
        // taken until they are gone, so the output never grows without bound.
        const IoStatus drained = DrainOutput();
        if (drained == IoStatus::Failed) return {IoStatus::Failed, 0};
        if (outBegin_ < output_.size()) return {IoStatus::WouldBlock, 0};
        const std::size_t take = length > kBlock ? kBlock : length;
        output_.clear();
        outBegin_ = 0;
        out_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        out_.avail_in = static_cast<uInt>(take);
        // A sync flush after every write: the peer can decode all of it at once.
        do {
            char chunk[16 * 1024];
            out_.next_out = reinterpret_cast<Bytef*>(chunk);
            out_.avail_out = sizeof chunk;
            const int rc = deflate(&out_, Z_SYNC_FLUSH);
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                failed_ = true;
                return {IoStatus::Failed, 0};
            }
            output_.insert(output_.end(), chunk, chunk + (sizeof chunk - out_.avail_out));
        } while (out_.avail_out == 0 || out_.avail_in > 0);
        if (DrainOutput() == IoStatus::Failed) return {IoStatus::Failed, 0};
        return {IoStatus::Done, take};
    }

    int Descriptor() const override { return inner_->Descriptor(); }
    short EventsToRead() const override {
        short events = inner_->EventsToRead();
        if (outBegin_ < output_.size()) events |= inner_->EventsToWrite();
        return events;
    }
    short EventsToWrite() const override { return inner_->EventsToWrite(); }

private:
    // Passes on what the stream below takes now.
    IoStatus DrainOutput() {
        while (outBegin_ < output_.size()) {
            const IoResult r =
                inner_->Write(output_.data() + outBegin_, output_.size() - outBegin_);
            if (r.status == IoStatus::WouldBlock) return IoStatus::WouldBlock;
            if (r.status != IoStatus::Done) {
                failed_ = true;
                return IoStatus::Failed;
            }
            outBegin_ += r.bytes;
        }
        output_.clear();
        outBegin_ = 0;
        return IoStatus::Done;
    }

    std::unique_ptr<ByteStream> inner_;
    z_stream out_{};
    z_stream in_{};
    bool deflating_ = false;
    bool inflating_ = false;
    bool failed_ = false;
    bool ended_ = false;
    bool outputHeld_ = false;
    std::vector<char> input_;  // input_[inBegin_, ) is compressed and not yet inflated
    std::size_t inBegin_ = 0;
    std::vector<char> output_;  // output_[outBegin_, ) is compressed and not yet written
    std::size_t outBegin_ = 0;
};

}  // namespace

std::unique_ptr<ByteStream> MakeDeflateStream(std::unique_ptr<ByteStream>& inner,
                                              std::string& failure) {
    failure.clear();
    auto stream = std::make_unique<DeflateStream>(std::move(inner));
    if (!stream->Init(failure)) {
        inner = stream->Release();
        return nullptr;
    }
    return stream;
}

}  // namespace norvane
