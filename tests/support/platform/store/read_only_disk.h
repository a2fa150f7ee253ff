#pragma once
// A file system the user may not write: SQLite's default file system wrapped so that every file is
// opened for reading only and none is created, as for a data folder and file without the right to
// write (which a test running as root never meets on a real folder). Installed as the default file
// system while the object lives, so a store opened meanwhile opens through it. One at a time.
#include <sqlite3.h>

namespace testing_support {

class ReadOnlyDisk {
public:
    ReadOnlyDisk() { sqlite3_vfs_register(&shared().vfs, 1); }
    ~ReadOnlyDisk() { sqlite3_vfs_register(shared().real, 1); }
    ReadOnlyDisk(const ReadOnlyDisk&) = delete;
    ReadOnlyDisk& operator=(const ReadOnlyDisk&) = delete;

private:
    // One wrapper for the process, made on first use around the default file system of then.
    struct State {
        State() {
            real = sqlite3_vfs_find(nullptr);
            vfs = *real;
            vfs.zName = "kitlist-read-only-disk";
            vfs.pNext = nullptr;
            vfs.xOpen = &ReadOnlyDisk::open;
        }
        sqlite3_vfs* real = nullptr;
        sqlite3_vfs vfs{};
    };
    static State& shared() {
        static State* state = new State();  // lives as long as the process: open files point into it
        return *state;
    }
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        sqlite3_vfs* real = shared().real;
        if (flags & SQLITE_OPEN_READWRITE)
            flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        return real->xOpen(real, name, file, flags, outFlags);
    }
};

}  // namespace testing_support
