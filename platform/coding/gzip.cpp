#include "platform/coding/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace plat::coding {

namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// zlib counts in uInt; feed it at most this much at a time.
constexpr std::size_t kChunk = std::size_t{1} << 30;

}  // namespace

bool isGzip(std::span<const std::uint8_t> bytes) { return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B; }

std::optional<Bytes> gzipCompress(std::span<const std::uint8_t> bytes, std::string* error) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        setError(error, "gzip: cannot start compression");
        return std::nullopt;
    }
    Bytes out;
    out.resize(static_cast<std::size_t>(deflateBound(&z, static_cast<uLong>(std::min(bytes.size(), kChunk)))) + 64);
    std::size_t inPos = 0, outPos = 0;
    int rc = Z_OK;
    do {
        if (z.avail_in == 0 && inPos < bytes.size()) {
            std::size_t n = std::min(bytes.size() - inPos, kChunk);
            z.next_in = const_cast<Bytef*>(bytes.data() + inPos);
            z.avail_in = static_cast<uInt>(n);
            inPos += n;
        }
        if (outPos == out.size()) out.resize(out.size() * 2);
        std::size_t room = std::min(out.size() - outPos, kChunk);
        z.next_out = out.data() + outPos;
        z.avail_out = static_cast<uInt>(room);
        rc = deflate(&z, inPos == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
        outPos += room - z.avail_out;
    } while (rc == Z_OK || rc == Z_BUF_ERROR);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) {
        setError(error, "gzip: compression failed");
        return std::nullopt;
    }
    out.resize(outPos);
    return out;
}

namespace {

// One inflate of the whole member. With `out` empty the output goes into a small scratch buffer
// and is only counted, so a bomb costs no memory; else it fills `out`, which must be large enough.
struct InflateRun {
    int rc = Z_OK;
    std::size_t produced = 0;
    std::size_t unread = 0;
    bool overCap = false;
    std::string zlibMessage;
};

InflateRun inflateMember(std::span<const std::uint8_t> bytes, std::size_t maxBytes, Bytes* out) {
    InflateRun run;
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) {  // gzip only, no zlib or raw streams
        run.rc = Z_MEM_ERROR;
        run.zlibMessage = "cannot start decompression";
        return run;
    }
    std::uint8_t scratch[64 * 1024];
    std::size_t inPos = 0;
    for (;;) {
        if (z.avail_in == 0 && inPos < bytes.size()) {
            std::size_t n = std::min(bytes.size() - inPos, kChunk);
            z.next_in = const_cast<Bytef*>(bytes.data() + inPos);
            z.avail_in = static_cast<uInt>(n);
            inPos += n;
        }
        std::size_t room = 0;
        if (out) {
            room = std::min(out->size() - run.produced, kChunk);
            if (room == 0) {
                run.overCap = true;
                break;
            }
            z.next_out = out->data() + run.produced;
        } else {
            room = sizeof scratch;
            z.next_out = scratch;
        }
        z.avail_out = static_cast<uInt>(room);
        run.rc = inflate(&z, Z_NO_FLUSH);
        run.produced += room - z.avail_out;
        // Refused as soon as the cap is passed, not at the end.
        if (run.produced > maxBytes) {
            run.overCap = true;
            break;
        }
        if (run.rc == Z_STREAM_END) break;
        if (run.rc == Z_BUF_ERROR && z.avail_in == 0 && inPos == bytes.size()) break;  // input ran out
        if (run.rc != Z_OK && run.rc != Z_BUF_ERROR) break;
    }
    run.unread = z.avail_in + (bytes.size() - inPos);
    if (z.msg) run.zlibMessage = z.msg;
    inflateEnd(&z);
    return run;
}

}  // namespace

std::optional<Bytes> gzipDecompress(std::span<const std::uint8_t> bytes, std::size_t maxBytes, std::string* error) {
    if (!isGzip(bytes)) {
        setError(error, "gzip: the data does not start with the gzip magic");
        return std::nullopt;
    }
    // Two runs: the first only counts, so memory never exceeds the inflated size plus a small
    // constant (growing a buffer by doubling would hold twice the cap at its last step).
    InflateRun counted = inflateMember(bytes, maxBytes, nullptr);
    if (counted.overCap) {
        setError(error, "gzip: the data inflates beyond " + std::to_string(maxBytes) + " bytes");
        return std::nullopt;
    }
    if (counted.rc != Z_STREAM_END) {
        if (counted.rc == Z_OK || counted.rc == Z_BUF_ERROR)
            setError(error, "gzip: the compressed data is truncated");
        else
            setError(error, "gzip: damaged data" +
                                (counted.zlibMessage.empty() ? std::string() : " (" + counted.zlibMessage + ")"));
        return std::nullopt;
    }
    if (counted.unread != 0) {
        setError(error, "gzip: unexpected bytes after the compressed data");
        return std::nullopt;
    }
    // One byte of room beyond the count, so the second run never stalls on a full buffer.
    Bytes out(counted.produced + 1);
    InflateRun filled = inflateMember(bytes, maxBytes, &out);
    if (filled.rc != Z_STREAM_END || filled.overCap || filled.produced != counted.produced) {
        setError(error, "gzip: damaged data");
        return std::nullopt;
    }
    out.resize(counted.produced);
    return out;
}

bool gzipInflatesBeyond(std::span<const std::uint8_t> bytes, std::size_t maxBytes) {
    return isGzip(bytes) && inflateMember(bytes, maxBytes, nullptr).overCap;
}

}  // namespace plat::coding
