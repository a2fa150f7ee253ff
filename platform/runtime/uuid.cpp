/*
 * Makes random identifiers: 16 bytes are drawn from the kernel, or from a per-thread generator
 * when the kernel does not fill them, then stamped with version and variant and printed as hex
 * with dashes.
 */
#include "platform/runtime/uuid.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

#include <sys/random.h>

#include "platform/support/hex.h"

namespace plat::rt {

namespace {
void fillRandom(std::array<std::uint8_t, 16>& bytes) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from where it stopped.
        ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (got == bytes.size()) return;
    // Without getrandom (old kernels, seccomp filters) fall back to a per-thread generator.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    // Two 64-bit words overwrite all 16 bytes, including those the kernel already gave.
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        std::uint64_t word = generator();
        for (std::size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
}
}  // namespace

std::string makeUUIDString() {
    std::array<std::uint8_t, 16> b{};
    fillRandom(b);
    // Only the upper bits are fixed: 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        support::hex::appendByte(out, b[i]);
    }
    return out;
}

}  // namespace plat::rt
