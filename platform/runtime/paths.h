#pragma once
// Where Kitlist keeps its data: $KITLIST_HOME, by default ${XDG_DATA_HOME:-$HOME/.local/share}/kitlist,
// with group/ (shared with the widget), documents/, library/ and tmp/ (private).
#include <cstddef>
#include <filesystem>

namespace plat::rt::paths {

std::filesystem::path home();
std::filesystem::path group();      // the app-group container
std::filesystem::path documents();  // backups and exported files
std::filesystem::path library();    // standard defaults and other private state
std::filesystem::path tmp();        // mode 0700
// The folder that folder sync shares with the other devices: $KITLIST_SYNC_DIR when it is an
// absolute path, else home()/cloud. Empty when $KITLIST_SYNC_DIR is set but relative (a path that
// would depend on the working folder is not taken). Never created here: whoever carries files to
// the other devices owns it.
std::filesystem::path syncFolder();

// Creates the folders (tmp/ with mode 0700). Safe to call repeatedly.
void ensureCreated();
// tmp/ is scratch for one run: removes everything in it, a link as a link (never what it points to).
// A tmp/ that is itself a link, not a folder, is left alone. The number of entries removed.
std::size_t emptyTmp();

// Tests point the home elsewhere; an empty path returns to the environment's choice.
void setHomeOverride(const std::filesystem::path& home);

// Writes `bytes` to `target` atomically: a temporary file in the same folder, flushed to the disk
// when `durable`, then renamed over the target. Readers see the old or the new file, never part of
// one; only a durable write also survives a crash of the machine. Returns false (and leaves the
// target as it was) on any failure, with the system's errno of it in `failedErrno` when given (ENOSPC
// for a full disk).
bool writeFileAtomically(const std::filesystem::path& target, const std::string& bytes, unsigned mode = 0644,
                         bool durable = true, int* failedErrno = nullptr);
// Tests: every later writeFileAtomically fails as the system would with `systemErrno` (ENOSPC: the
// disk is full); 0 lets writes through again.
void failWritesForTesting(int systemErrno);
// Reads a whole file; false when it cannot be read.
bool readFile(const std::filesystem::path& path, std::string& bytes);

}  // namespace plat::rt::paths
