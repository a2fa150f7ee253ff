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

bool isGzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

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

std::optional<Bytes> gzipDecompress(std::span<const std::uint8_t> bytes, std::size_t maxBytes, std::string* error) {
    if (!isGzip(bytes)) {
        setError(error, "gzip: the data does not start with the gzip magic");
        return std::nullopt;
    }
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) {  // gzip only, no zlib or raw streams
        setError(error, "gzip: cannot start decompression");
        return std::nullopt;
    }
    Bytes out;
    out.resize(std::min<std::size_t>(std::max<std::size_t>(bytes.size() * 4, 4096), maxBytes + 1));
    std::size_t inPos = 0, outPos = 0;
    int rc = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && inPos < bytes.size()) {
            std::size_t n = std::min(bytes.size() - inPos, kChunk);
            z.next_in = const_cast<Bytef*>(bytes.data() + inPos);
            z.avail_in = static_cast<uInt>(n);
            inPos += n;
        }
        if (outPos == out.size()) {
            // One byte beyond the cap is room enough to tell "too large" from "exactly the cap".
            if (out.size() > maxBytes) break;
            out.resize(std::min(out.size() * 2, maxBytes + 1));
        }
        std::size_t room = std::min(out.size() - outPos, kChunk);
        z.next_out = out.data() + outPos;
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        outPos += room - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && inPos == bytes.size()) break;  // input ran out
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    }
    std::size_t unread = z.avail_in + (bytes.size() - inPos);
    std::string zlibMessage = z.msg ? z.msg : "";
    inflateEnd(&z);
    if (outPos > maxBytes) {
        setError(error, "gzip: the data inflates beyond " + std::to_string(maxBytes) + " bytes");
        return std::nullopt;
    }
    if (rc == Z_STREAM_END) {
        if (unread != 0) {
            setError(error, "gzip: unexpected bytes after the compressed data");
            return std::nullopt;
        }
        out.resize(outPos);
        return out;
    }
    if (rc == Z_OK || rc == Z_BUF_ERROR) {
        setError(error, "gzip: the compressed data is truncated");
    } else {
        setError(error, "gzip: damaged data" + (zlibMessage.empty() ? std::string() : " (" + zlibMessage + ")"));
    }
    return std::nullopt;
}

}  // namespace plat::coding
