/*
 * Turns bytes of unknown encoding into UTF-8, from memory or from a regular file. The reader
 * opens, checks and loads the file, then passes its bytes to the decoder, which looks for a
 * byte-order mark, then tries UTF-8, and falls back to Windows-1252. UTF-8 is checked and copied,
 * while the other encodings go through an ICU converter. Both ways end in finished, which has the
 * last say on NUL characters. Failures travel back as a sentence in the result, not as exceptions.
 */
#include "platform/text/text_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include "platform/support/utf8.h"
#include "platform/text/icu_util.h"

namespace plat::text {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

TextFileResult failure(std::string why) {
    TextFileResult result;
    result.error = std::move(why);
    return result;
}

// Gives the byte offset of the first ill-formed sequence, counted from the start of the text
// passed in, or nothing when the whole text is well formed.
std::optional<std::size_t> firstIllFormedUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto d = support::utf8::decodeAt(text, at);
        if (!d.wellFormed) return at;
        at += d.length;
    }
    return std::nullopt;
}

// The text once it is UTF-8: a NUL never stands in a text file.
TextFileResult finished(std::string text, TextEncoding encoding) {
    // Catches UTF-16 without its mark: "A" stored as 41 00 is well-formed UTF-8, and only the NUL
    // gives it away.
    if (text.find('\0') != std::string::npos)
        return failure(fmt::format("the file holds a NUL character after reading it as {}: it is no text file",
                                   textEncodingName(encoding)));
    TextFileResult result;
    result.text = std::move(text);
    result.encoding = encoding;
    return result;
}

// Lets the early returns in convert close the converter too.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Through an ICU converter that stops at the first byte sequence it cannot map.
TextFileResult convert(std::string_view bytes, TextEncoding encoding, const char* converterName,
                       std::size_t markLength) {
    // The number of units is cast to int32_t further down; this limit keeps it in range.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2))
        return failure(fmt::format("the text is too long to read as {}", textEncodingName(encoding)));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(converterName, &status));
    if (U_FAILURE(status) || !converter)
        return failure(fmt::format("no converter for {}: {}", textEncodingName(encoding), u_errorName(status)));
    // By default ICU puts a substitute character in place of bad input and goes on. Stopping turns
    // bad input into an error that can be reported.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Neither encoding makes more UTF-16 units than it has bytes.
    std::vector<UChar> units(bytes.size() + 1);
    UChar* target = units.data();
    const char* source = bytes.data();
    // Moves target and source along: target then gives the number of units written, source the
    // place where reading stopped. With flush set, a sequence cut off at the end of the input
    // counts as an error.
    ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source, bytes.data() + bytes.size(), nullptr,
                   /*flush=*/true, &status);
    if (U_FAILURE(status)) {
        char bad[32];
        int8_t badLength = sizeof bad;
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_getInvalidChars(converter.get(), bad, &badLength, &ignored);
        // source already stands behind the bad bytes, so their length is taken off, and the mark
        // cut by the caller is added. With a 2-byte mark, source 4 bytes in and 2 bad bytes, the
        // offset in the whole input is 2 + 4 - 2 = 4.
        const std::size_t at = markLength + static_cast<std::size_t>(source - bytes.data()) -
                               static_cast<std::size_t>(U_SUCCESS(ignored) ? badLength : 0);
        std::string shown;
        for (int8_t i = 0; U_SUCCESS(ignored) && i < badLength; ++i)
            shown += fmt::format("{}{:02X}", i ? " " : "", static_cast<unsigned char>(bad[i]));
        return failure(fmt::format("the bytes {} at offset {} are no text in {}", shown.empty() ? "?" : shown, at,
                                   textEncodingName(encoding)));
    }
    icu::UnicodeString decoded(units.data(), static_cast<int32_t>(target - units.data()));
    return finished(detail::toUtf8(decoded), encoding);
}

}  // namespace

const char* textEncodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::utf8: return "UTF-8";
        case TextEncoding::utf16LittleEndian: return "UTF-16LE";
        case TextEncoding::utf16BigEndian: return "UTF-16BE";
        case TextEncoding::windows1252: return "Windows-1252";
    }
    // Reached only with a value outside the enumeration.
    return "UTF-8";
}

TextFileResult decodeTextDetectingEncoding(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Mark)) {
        std::string_view rest = bytes.substr(kUtf8Mark.size());
        // The offset found counts from behind the mark; the message adds its 3 bytes, so a bad
        // first byte is reported at offset 3.
        if (auto bad = firstIllFormedUtf8(rest))
            return failure(
                fmt::format("the text is marked as UTF-8 but is no UTF-8 at offset {}", *bad + kUtf8Mark.size()));
        return finished(std::string(rest), TextEncoding::utf8);
    }
    // The mark is cut off first, because a converter with a fixed byte order would keep it in the
    // text as U+FEFF.
    if (bytes.starts_with(kUtf16LittleEndianMark))
        return convert(bytes.substr(2), TextEncoding::utf16LittleEndian, "UTF-16LE", 2);
    if (bytes.starts_with(kUtf16BigEndianMark))
        return convert(bytes.substr(2), TextEncoding::utf16BigEndian, "UTF-16BE", 2);
    // Has to come before Windows-1252, which would accept UTF-8 bytes and read "é" (C3 A9) as "é".
    // A lone E9 before an ASCII letter is ill-formed here and goes on to the fallback.
    if (support::utf8::isValid(bytes)) return finished(std::string(bytes), TextEncoding::utf8);
    return convert(bytes, TextEncoding::windows1252, "windows-1252", 0);
}

TextFileResult readTextFileDetectingEncoding(const std::string& path, std::uintmax_t maxBytes) {
    // O_NOFOLLOW refuses a link at the last step and the checks run on what was opened; O_NONBLOCK
    // keeps a fifo from hanging the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failure(fmt::format("{} cannot be opened: {}", path, std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failure(fmt::format("{} is no regular file", path));
    }
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return failure(fmt::format("{} has {} bytes, more than the {} read", path, st.st_size, maxBytes));
    }
    // Reads no more than the size seen by fstat, so a file that grows meanwhile cannot exceed
    // maxBytes.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        // A signal came before any data was read; try again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return failure(fmt::format("{} cannot be read: {}", path, std::strerror(err)));
        }
        if (n == 0) break;  // shrank meanwhile: what it holds now
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts the zero fill that a shrunken file leaves at the end; finished would refuse the text
    // for those NULs.
    bytes.resize(done);
    return decodeTextDetectingEncoding(bytes);
}

}  // namespace plat::text
