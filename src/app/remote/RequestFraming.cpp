/*
 * Follows the bytes of a connection, in pieces of any size, to find where each HTTP request ends,
 * and refuses those whose framing is ambiguous or too large. Take() is a state machine: a head is
 * collected until its empty line, TakeHead() reads from it how the body is delimited, then the
 * body is counted off by Content-Length or chunk by chunk until Completed() readies the machine
 * for the next head. Body bytes are counted but not kept. One buffer, head_, holds in turn the
 * head, a chunk or trailer line and the CR LF after a chunk's data, so it must be empty whenever
 * the phase changes. A refusal is final and is reported by the one call that meets it.
 */
#include "app/remote/RequestFraming.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace qm::app {

namespace {

// Used where HTTP ignores case: header names, transfer codings and Connection options. The lambda
// takes an unsigned char because tolower is undefined for negative values, which bytes above 127
// would be as a signed char.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The result is a view into the caller's text and lives no longer than that. A CR is dropped only
// at the back, where a line ending may have left one.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The comma-separated items of a header's value, trimmed, empty ones left out.
std::vector<std::string> Items(std::string_view value) {
    std::vector<std::string> items;
    while (true) {
        const std::size_t comma = value.find(',');
        const std::string_view item = Trimmed(value.substr(0, comma));
        if (!item.empty()) {
            items.emplace_back(item);
        }
        if (comma == std::string_view::npos) {
            return items;
        }
        value.remove_prefix(comma + 1);
    }
}

// A Content-Length's decimal digits; false when it is anything else or absurdly long.
bool ReadLength(const std::string& text, std::uint64_t& length) {
    // Fifteen digits stay far below the 64-bit limit, so stoull cannot throw here. Signs, blanks
    // and hex prefixes fail the digit test: "+5" and "0x10" are refused, while "005" reads as 5.
    if (text.empty() || text.size() > 15 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return false;
    }
    length = std::stoull(text);
    return true;
}

// Where the head in `text` ends (the byte after its empty line), searching from `from`; npos
// while it has not. Lines end in LF, with or without CR before it, as the HTTP parser reads
// them. `last` is the LF that ends the last header line.
std::size_t HeadEnd(const std::string& text, std::size_t from, std::size_t& last) {
    // For "A\r\nB\r\n\r\n" the LF at index 2 is followed by B and passed over; the one at 5 is
    // followed by CR LF, so `last` is 5 and the result 8.
    for (std::size_t at = text.find('\n', from); at != std::string::npos; at = text.find('\n', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] == '\n') {
            last = at;
            return at + 2;
        }
        if (at + 2 < text.size() && text[at + 1] == '\r' && text[at + 2] == '\n') {
            last = at;
            return at + 3;
        }
    }
    return std::string::npos;
}

// Whole KiB, rounded down: 16384 gives "16 KiB".
std::string KiB(std::size_t bytes) {
    return std::to_string(bytes / 1024) + " KiB";
}

}  // namespace

// No step leaves kRefused, so later bytes are ignored and Take() then returns an empty refusal.
// The caller has to act on the first one.
FramingRefusal RequestFraming::Refuse(int status, std::string message) {
    phase_ = Phase::kRefused;
    return {status, std::move(message)};
}

void RequestFraming::Completed() {
    ++completed_;
    // The wish to close was read from this request's head but takes effect only now, when its body
    // is through as well.
    closeAfter_ = closeAfterNext_;
    phase_ = Phase::kHead;
    head_.clear();
}

FramingRefusal RequestFraming::Take(std::string_view bytes) {
    // One piece may hold several requests, or the end of one and the start of the next, so the
    // loop goes on until each byte is used up or a refusal stops it.
    while (!bytes.empty() && phase_ != Phase::kRefused) {
        switch (phase_) {
            case Phase::kHead: {
                // Empty lines before a request line are allowed and skipped.
                if (head_.empty()) {
                    while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) {
                        bytes.remove_prefix(1);
                    }
                    if (bytes.empty()) {
                        break;
                    }
                }
                // The end may straddle two pieces: look from two bytes before the new ones.
                // Past the limit nothing more is kept.
                const std::size_t before = head_.size();
                // At most the limit plus 4 bytes are kept: with a limit of 16384 and 16380 bytes
                // held, 8 more fit. The subtraction cannot wrap below zero because `before` is
                // capped first.
                const std::size_t room =
                    limits_.largestHeadBytes + 4 - std::min(before, limits_.largestHeadBytes + 4);
                head_.append(bytes.substr(0, room));
                std::size_t last = 0;  // the last header line's LF
                const std::size_t end = HeadEnd(head_, before >= 2 ? before - 2 : 0, last);
                if (end == std::string::npos || end > limits_.largestHeadBytes + 4) {
                    if (head_.size() > limits_.largestHeadBytes) {
                        return Refuse(
                            431, "the request's headers are larger than " + KiB(limits_.largestHeadBytes));
                    }
                    // Reached only when the whole piece fitted into head_; a piece that was cut
                    // short leaves head_ above the limit and is refused above.
                    bytes.remove_prefix(head_.size() - before);
                    break;
                }
                // Only this piece's share of the head is consumed, as `before` bytes came with
                // earlier calls. What follows the empty line stays in `bytes` for the body or the
                // next request.
                bytes.remove_prefix(end - before);
                // Copied up to and including the last header line's LF, without the empty line,
                // because head_ is cleared for the next phase before the copy is read.
                const std::string head = head_.substr(0, last + 1);
                head_.clear();
                if (FramingRefusal refused = TakeHead(head); refused.status != 0) {
                    return refused;
                }
                break;
            }
            case Phase::kBody: {
                // With 10 bytes left and 25 at hand, 10 are taken and the other 15 are read as the
                // next request's head.
                const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
                bytes.remove_prefix(take);
                left_ -= take;
                if (left_ == 0) {
                    Completed();
                }
                break;
            }
            case Phase::kChunkSize:
            case Phase::kTrailer: {
                const std::size_t newline = bytes.find('\n');
                // Up to and including the LF, or all there is when the line has not ended yet;
                // head_ joins the parts over several calls.
                const std::string_view piece =
                    bytes.substr(0, newline == std::string_view::npos ? bytes.size() : newline + 1);
                head_.append(piece);
                bytes.remove_prefix(piece.size());
                if (phase_ == Phase::kTrailer) {
                    // Counted over all trailer lines together, and before a line is whole, so
                    // neither many short lines nor one endless line gets past the limit.
                    trailerBytes_ += piece.size();
                    if (trailerBytes_ > limits_.largestHeadBytes) {
                        return Refuse(
                            431, "the request's trailer is larger than " + KiB(limits_.largestHeadBytes));
                    }
                } else if (head_.size() > 80) {
                    // Checked before the line has ended, so that a line without an LF cannot make
                    // head_ grow on and on.
                    return Refuse(400, "a chunk's size line is too long");
                }
                if (head_.empty() || head_.back() != '\n') {
                    break;  // the line goes on in the next bytes
                }
                if (head_.size() < 2 || head_[head_.size() - 2] != '\r') {
                    return Refuse(400, "a chunk's line must end in CR LF");
                }
                const std::string line = head_.substr(0, head_.size() - 2);
                head_.clear();
                if (line.find('\0') != std::string::npos) {
                    return Refuse(400, "a chunk's line holds a NUL byte");
                }
                if (phase_ == Phase::kTrailer) {
                    // An empty line ends the trailer and with it the request. A body without
                    // trailer fields, "0\r\n\r\n", gets here right after its zero chunk.
                    if (line.empty()) {
                        Completed();
                    }
                    break;
                }
                // Anything from a semicolon on is a chunk extension and plays no part in the size:
                // "1A; x=y" leaves "1A", which is 26 bytes.
                const std::string digits(Trimmed(std::string_view(line).substr(0, line.find(';'))));
                if (digits.empty() || digits.size() > 8 ||
                    !std::all_of(digits.begin(), digits.end(),
                                 [](unsigned char c) { return std::isxdigit(c) != 0; })) {
                    return Refuse(400, "a chunk's size must be hexadecimal digits");
                }
                left_ = std::stoull(digits, nullptr, 16);
                // The sum runs over all chunks of the body and is checked before the chunk's data
                // is taken. Eight hex digits at most keep each addend below 2^32, so the sum
                // cannot overflow 64 bits before the limit is met.
                bodyBytes_ += left_;
                if (bodyBytes_ > limits_.largestBodyBytes) {
                    return Refuse(413, "the body is larger than " + KiB(limits_.largestBodyBytes));
                }
                // A chunk of size 0 is the last one and has no data; the trailer follows it
                // directly.
                phase_ = left_ == 0 ? Phase::kTrailer : Phase::kChunkData;
                trailerBytes_ = 0;
                break;
            }
            case Phase::kChunkData: {
                const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
                bytes.remove_prefix(take);
                left_ -= take;
                if (left_ == 0) {
                    phase_ = Phase::kChunkEnd;
                    head_.clear();
                }
                break;
            }
            case Phase::kChunkEnd: {
                // One byte at a time, since the CR and the LF may arrive in different pieces.
                head_ += bytes.front();
                bytes.remove_prefix(1);
                if (head_.size() == 2) {
                    if (head_ != "\r\n") {
                        return Refuse(400, "a chunk's data must end in CR LF");
                    }
                    head_.clear();
                    phase_ = Phase::kChunkSize;
                }
                break;
            }
            case Phase::kRefused:
                break;
        }
    }
    return {};
}

// Expects the head with the LF of its last line. Unless it refuses, it leaves the phase at the
// body's first state, or at the next head when there is no body.
FramingRefusal RequestFraming::TakeHead(std::string_view head) {
    if (head.find('\0') != std::string_view::npos) {
        return Refuse(400, "the request's head holds a NUL byte");
    }
    std::vector<std::string> lengths;
    std::vector<std::string> encodings;
    bool close = false;
    std::size_t lines = 0;
    std::size_t at = head.find('\n');
    std::string_view requestLine = head.substr(0, at);
    if (requestLine.ends_with('\r')) {
        requestLine.remove_suffix(1);
    }
    // An HTTP/1.0 connection closes after its answer by default; the Connection header may change
    // that below.
    closeAfterNext_ = requestLine.ends_with(" HTTP/1.0");
    bool keepAlive = false;
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const std::size_t next = head.find('\n', at + 1);
        std::string_view line = head.substr(at + 1, next - at - 1);
        at = next;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        // A line folded onto the one before, or a name with blanks in it, would let two
        // readers disagree on which header it is.
        if (line.front() == ' ' || line.front() == '\t') {
            return Refuse(400, "a header folded over lines is not taken");
        }
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            line.substr(0, colon).find_first_of(" \t") != std::string_view::npos) {
            return Refuse(400, "a header's name may not hold blanks");
        }
        // Lines without a colon count too. With a limit of 100 the 100th line passes and the 101st
        // is refused.
        if (++lines > limits_.mostHeaderLines) {
            return Refuse(
                431, "the request has more than " + std::to_string(limits_.mostHeaderLines) + " headers");
        }
        if (colon == std::string_view::npos) {
            continue;  // the HTTP parser judges the rest of the form
        }
        const std::string name = Lower(line.substr(0, colon));
        const std::string_view value = line.substr(colon + 1);
        if (name == "content-length") {
            for (const std::string& item : Items(value)) {
                lengths.push_back(item);
            }
            if (Items(value).empty()) {
                // Items() drops empty items, so a header without a value would look like no header
                // at all. The empty string put in its place makes ReadLength() fail, and the
                // request is refused.
                lengths.emplace_back();
            }
        } else if (name == "transfer-encoding") {
            for (const std::string& item : Items(value)) {
                encodings.push_back(Lower(item));
            }
        } else if (name == "connection") {
            for (const std::string& item : Items(value)) {
                close = close || Lower(item) == "close";
                keepAlive = keepAlive || Lower(item) == "keep-alive";
            }
        }
    }
    // "close" wins over "keep-alive" when both are given; "keep-alive" only lifts the HTTP/1.0
    // default.
    closeAfterNext_ = close || (closeAfterNext_ && !keepAlive);
    if (!encodings.empty()) {
        // The two could put the body's end in different places, and two readers might then
        // disagree on where the next request begins.
        if (!lengths.empty()) {
            return Refuse(400, "a request may not carry both Content-Length and Transfer-Encoding");
        }
        // Compares the whole list, gathered from all such headers, so "gzip, chunked" and a
        // repeated "chunked" are refused too.
        if (encodings != std::vector<std::string>{"chunked"}) {
            return Refuse(400, "the only Transfer-Encoding taken is chunked");
        }
        bodyBytes_ = 0;
        phase_ = Phase::kChunkSize;
        head_.clear();
        return {};
    }
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        std::uint64_t one = 0;
        if (!ReadLength(lengths[i], one)) {
            return Refuse(400, "Content-Length must be a whole number of bytes");
        }
        // Repeated lengths pass when they agree: "5, 5" counts as 5, "5, 6" is refused.
        if (i > 0 && one != length) {
            return Refuse(400, "the request carries Content-Lengths that differ");
        }
        length = one;
    }
    if (length > limits_.largestBodyBytes) {
        return Refuse(413, "the body is larger than " + KiB(limits_.largestBodyBytes));
    }
    if (length == 0) {
        // Completed at once, because kBody is left only when further bytes arrive and the request
        // would stay uncounted until then.
        Completed();
    } else {
        left_ = length;
        phase_ = Phase::kBody;
    }
    return {};
}

}  // namespace qm::app
