#pragma once
// A disk that fills up on demand: SQLite's default file system wrapped so that, while full, every
// write to a file fails as ENOSPC makes it fail (SQLITE_FULL). Installed as the default file system
// while the object lives, so a store opened meanwhile writes through it; reads, locks and the
// shared memory of the write-ahead log pass through unchanged. One at a time.
#include <atomic>
#include <cstring>

#include <sqlite3.h>

namespace testing_support {

class FullDisk {
public:
    FullDisk() {
        State& state = shared();
        state.full = false;
        state.refused = 0;
        sqlite3_vfs_register(&state.vfs, 1);
    }
    // A store still open keeps writing through the wrapper, which never goes away, with room.
    ~FullDisk() {
        State& state = shared();
        state.full = false;
        sqlite3_vfs_register(state.real, 1);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    void setFull(bool full) { shared().full = full; }
    // Writes refused since the object was made.
    int refusedWrites() const { return shared().refused; }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
    };
    // One wrapper for the process, made on first use around the default file system of then.
    struct State {
        State() {
            real = sqlite3_vfs_find(nullptr);
            vfs = *real;
            vfs.zName = "kitlist-full-disk";
            vfs.pNext = nullptr;
            vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
            vfs.xOpen = &FullDisk::open;
        }
        sqlite3_vfs* real = nullptr;
        sqlite3_vfs vfs{};
        std::atomic<bool> full{false};
        std::atomic<int> refused{0};
    };
    static State& shared() {
        static State* state = new State();  // lives as long as the process: open files point into it
        return *state;
    }
    static File& self(sqlite3_file* f) { return *reinterpret_cast<File*>(f); }
    static sqlite3_file* real(sqlite3_file* f) { return self(f).real; }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        sqlite3_vfs* realVfs = shared().real;
        File& f = self(file);
        std::memset(&f, 0, sizeof(File));
        f.real = reinterpret_cast<sqlite3_file*>(&f + 1);
        int rc = realVfs->xOpen(realVfs, name, f.real, flags, outFlags);
        // SQLite calls xClose only on a file whose methods are set.
        f.base.pMethods = f.real->pMethods ? &kMethods : nullptr;
        return rc;
    }
    static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
    static int read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
        return real(f)->pMethods->xRead(real(f), out, n, at);
    }
    static int write(sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
        if (shared().full) {
            ++shared().refused;
            return SQLITE_FULL;
        }
        return real(f)->pMethods->xWrite(real(f), in, n, at);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
    static int sync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
    static int fileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
    static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
    static int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
    static int checkReservedLock(sqlite3_file* f, int* out) {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int fileControl(sqlite3_file* f, int op, void* arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int deviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
    static int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int shmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
    static int fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
        return real(f)->pMethods->xFetch(real(f), at, n, out);
    }
    static int unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
        return real(f)->pMethods->xUnfetch(real(f), at, p);
    }

    static constexpr sqlite3_io_methods kMethods = {
        3,
        &close,
        &read,
        &write,
        &truncate,
        &sync,
        &fileSize,
        &lock,
        &unlock,
        &checkReservedLock,
        &fileControl,
        &sectorSize,
        &deviceCharacteristics,
        &shmMap,
        &shmLock,
        &shmBarrier,
        &shmUnmap,
        &fetch,
        &unfetch,
    };
};

}  // namespace testing_support
