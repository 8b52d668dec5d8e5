#pragma once
// Follows the bytes of one HTTP/1.1 connection as they arrive, before anything else reads them,
// and tells where each request ends: its head (the request line and the headers, up to the
// empty line), then the body its Content-Length or its chunks give. A request whose framing
// could be read two ways (Content-Length beside Transfer-Encoding, two Content-Lengths that
// differ), that holds a NUL byte in its head, or whose head or body is too large is refused
// with its status and reason, so that the connection can be answered and closed before any of
// that request is read. Plain C++.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm::app {

struct FramingLimits {
    std::size_t largestHeadBytes = 16 * 1024;  // the request line and every header
    std::size_t mostHeaderLines = 100;
    std::size_t largestBodyBytes = 64 * 1024;
};

struct FramingRefusal {
    int status = 0;  // 0: none
    std::string message;
};

class RequestFraming {
  public:
    explicit RequestFraming(FramingLimits limits = {}) : limits_(limits) {}

    // The next bytes of the connection. Returns the refusal of the first request that breaks
    // a rule (status 0 while none does); after one, nothing more is taken.
    FramingRefusal Take(std::string_view bytes);

    // Requests whose last byte has come.
    std::int64_t completed() const { return completed_; }
    // Some bytes of a request that has not ended have come.
    bool midRequest() const { return phase_ != Phase::kHead || !head_.empty(); }
    // The latest complete request asked for the connection to close after its answer.
    bool closeAfterLatest() const { return closeAfter_; }

  private:
    enum class Phase { kHead, kBody, kChunkSize, kChunkData, kChunkEnd, kTrailer, kRefused };
    FramingRefusal TakeHead(std::string_view head);
    FramingRefusal Refuse(int status, std::string message);
    void Completed();

    FramingLimits limits_;
    Phase phase_ = Phase::kHead;
    std::string head_;             // the head so far, or the line of a chunk's size or of the trailer
    std::uint64_t left_ = 0;       // bytes of the body or of the chunk still to come
    std::uint64_t bodyBytes_ = 0;  // the chunks' bytes so far
    std::size_t trailerBytes_ = 0;
    std::int64_t completed_ = 0;
    bool closeAfter_ = false;
    bool closeAfterNext_ = false;
};

}  // namespace qm::app
