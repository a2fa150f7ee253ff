#include "archive/archive_files.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime/paths.h"

namespace fs = std::filesystem;

std::optional<std::vector<std::uint8_t>> KITArchiveFiles::readRegularFile(const fs::path& path,
                                                                          std::uintmax_t maxBytes) {
    // O_NOFOLLOW refuses a link at the last step; the checks below run on what was opened, so the file
    // cannot be swapped between looking and reading. O_NONBLOCK: a fifo must not hang the main thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A file that shrank meanwhile reads as what it holds now; an error as nothing.
            ok = n == 0;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    bytes.resize(done);
    return bytes;
}

bool KITArchiveFiles::isTaken(const fs::path& path) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return false;
    return true;
}

bool KITArchiveFiles::isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

bool KITArchiveFiles::write(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return plat::rt::paths::writeFileAtomically(path, std::string(bytes.begin(), bytes.end()), 0644);
}
