/*
 * Gives SQLite a connection whose file calls end in plain system calls on a descriptor number. The
 * constructor lists the caller's descriptor in a process-wide map under a made-up name and opens
 * that name; inside that call vfsOpen finds the entry and duplicates the descriptor, after which
 * the entry goes. From then on SQLite reaches the file through kMethods, while journals and
 * temporary files take the same path over memory-backed descriptors. The map is shared between
 * threads and needs registryMutex; time, sleep and randomness are passed on to the default VFS.
 */
#include "platform/db/DescriptorDatabase.h"

#include <SQLiteCpp/Exception.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// SQLite's own unix VFS opens every file by name, and resolves the names it
// is given (a /proc/self/fd link to an unnamed file leads it nowhere); a VFS
// of a dozen functions over a descriptor is the way SQLite offers to write a
// database that has no name.

namespace platform::db {
namespace {

constexpr char kVfsName[] = "phonebook-descriptor";

// The databases open through the VFS, by the name their connection was given.
std::mutex registryMutex;
// An entry lasts only while the constructor runs sqlite3_open_v2. Hold registryMutex for each
// access, since two threads may be opening databases at once.
std::map<std::string, int>& registry()
{
    static std::map<std::string, int> names;
    return names;
}

// SQLite allocates szOsFile bytes and hands back a sqlite3_file pointer, which fdOf casts to this
// type, so `base` must stay the first member.
struct DescriptorFile {
    sqlite3_file base;
    int fd;
};

int fdOf(sqlite3_file* file)
{
    return reinterpret_cast<DescriptorFile*>(file)->fd;
}

int fileClose(sqlite3_file* file)
{
    ::close(fdOf(file));
    return SQLITE_OK;
}

// Positioned reads leave alone the file offset, which the duplicate shares with the caller's
// descriptor. Asked for 4096 bytes at 8192 in a file of 10000, the loop gets 1808, then end of
// file; the other 2288 are zeroed and a short read is reported.
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    auto* out = static_cast<char*>(buffer);
    int done = 0;
    while (done < amount) {
        const ssize_t n = ::pread(fdOf(file), out + done, size_t(amount - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SQLITE_IOERR_READ;
        if (n == 0)
            break;
        done += int(n);
    }
    if (done < amount) {
        // SQLite wants the rest zeroed for a read past the end.
        std::memset(out + done, 0, size_t(amount - done));
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    const auto* in = static_cast<const char*>(buffer);
    int done = 0;
    while (done < amount) {
        const ssize_t n = ::pwrite(fdOf(file), in + done, size_t(amount - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return errno == ENOSPC || errno == EDQUOT ? SQLITE_FULL : SQLITE_IOERR_WRITE;
        done += int(n);
    }
    return SQLITE_OK;
}

int fileTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    return ::ftruncate(fdOf(file), off_t(size)) == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

int fileSync(sqlite3_file* file, int)
{
    return ::fsync(fdOf(file)) == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

int fileSize(sqlite3_file* file, sqlite3_int64* size)
{
    struct stat st {};
    if (::fstat(fdOf(file), &st) != 0)
        return SQLITE_IOERR_FSTAT;
    *size = st.st_size;
    return SQLITE_OK;
}

// One connection, one file: there is no one to lock against.
int fileLock(sqlite3_file*, int)
{
    return SQLITE_OK;
}

int fileCheckReservedLock(sqlite3_file*, int* reserved)
{
    *reserved = 0;
    return SQLITE_OK;
}

// Declines each request, so sqlite3_file_control with SQLITE_FCNTL_HAS_MOVED fails on such a
// connection and FileGuard::place() would answer Unknown.
int fileControl(sqlite3_file*, int, void*)
{
    return SQLITE_NOTFOUND;
}

int fileSectorSize(sqlite3_file*)
{
    return 4096;
}

// Promises nothing about atomic or ordered writes, so SQLite keeps its full journalling and
// syncing.
int fileDeviceCharacteristics(sqlite3_file*)
{
    return 0;
}

// Version 1 ends at fileDeviceCharacteristics: SQLite does not call the shared-memory and mapping
// entries after it, which may therefore be null.
const sqlite3_io_methods kMethods = {
    1,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileLock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

sqlite3_vfs* defaultVfs()
{
    static sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
    return vfs;
}

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    // SQLite calls xClose only when pMethods is set, so it stays null until there is a descriptor
    // to close.
    file->pMethods = nullptr;
    int fd = -1;
    if (flags & SQLITE_OPEN_MAIN_DB) {
        std::lock_guard lock(registryMutex);
        const auto found = name ? registry().find(name) : registry().end();
        if (found == registry().end())
            return SQLITE_CANTOPEN;
        // fileClose closes this duplicate and leaves the caller's descriptor open.
        fd = ::fcntl(found->second, F_DUPFD_CLOEXEC, 0);
    } else {
        // A journal, a log or a temporary file: in memory, and unnamed.
        fd = ::memfd_create("sqlite", MFD_CLOEXEC);
    }
    if (fd < 0)
        return SQLITE_CANTOPEN;
    reinterpret_cast<DescriptorFile*>(file)->fd = fd;
    file->pMethods = &kMethods;
    if (outFlags)
        *outFlags = flags;
    return SQLITE_OK;
}

// The files beside the database are unnamed, gone when closed.
int vfsDelete(sqlite3_vfs*, const char*, int)
{
    return SQLITE_OK;
}

// Reporting that nothing exists keeps SQLite from looking for a leftover journal or log to
// recover.
int vfsAccess(sqlite3_vfs*, const char*, int, int* result)
{
    *result = 0;
    return SQLITE_OK;
}

// The name must come through unchanged, because vfsOpen looks it up as the map's key; made
// absolute, it would not be found.
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    sqlite3_snprintf(size, out, "%s", name);
    return SQLITE_OK;
}

int vfsRandomness(sqlite3_vfs*, int n, char* out)
{
    return defaultVfs()->xRandomness(defaultVfs(), n, out);
}

int vfsSleep(sqlite3_vfs*, int microseconds)
{
    return defaultVfs()->xSleep(defaultVfs(), microseconds);
}

int vfsCurrentTime(sqlite3_vfs*, double* now)
{
    return defaultVfs()->xCurrentTime(defaultVfs(), now);
}

int vfsGetLastError(sqlite3_vfs*, int, char*)
{
    return errno;
}

int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now)
{
    return defaultVfs()->xCurrentTimeInt64(defaultVfs(), now);
}

sqlite3_vfs* descriptorVfs()
{
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs v {};
        // Version 2 is what makes SQLite use xCurrentTimeInt64.
        v.iVersion = 2;
        v.szOsFile = int(sizeof(DescriptorFile));
        v.mxPathname = 512;
        v.zName = kVfsName;
        v.xOpen = vfsOpen;
        v.xDelete = vfsDelete;
        v.xAccess = vfsAccess;
        v.xFullPathname = vfsFullPathname;
        v.xRandomness = vfsRandomness;
        v.xSleep = vfsSleep;
        v.xCurrentTime = vfsCurrentTime;
        v.xGetLastError = vfsGetLastError;
        v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        sqlite3_vfs_register(&v, 0);
        return v;
    }();
    return &vfs;
}

// The atomic counter keeps names distinct between threads: process 1234 gets descriptor-1234-0,
// then descriptor-1234-1.
std::string newName()
{
    static std::atomic<unsigned long> next{0};
    return "descriptor-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
}

} // namespace

DescriptorDatabase::DescriptorDatabase(int fd)
{
    descriptorVfs();
    const std::string name = newName();
    {
        // Released before the open, since vfsOpen locks the same non-recursive mutex on this
        // thread and would deadlock.
        std::lock_guard lock(registryMutex);
        registry()[name] = fd;
    }
    const int rc = sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kVfsName);
    {
        // The connection holds its own duplicate of the descriptor now.
        std::lock_guard lock(registryMutex);
        registry().erase(name);
    }
    char* error = nullptr;
    if (rc != SQLITE_OK || sqlite3_exec(db_, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, &error) != SQLITE_OK) {
        sqlite3_free(error);
        // Built before the close because it reads the message from the connection. The close is
        // needed here: a constructor that throws gets no destructor call.
        const SQLite::Exception e(db_, rc != SQLITE_OK ? rc : sqlite3_errcode(db_));
        sqlite3_close(db_);
        throw e;
    }
}

DescriptorDatabase::~DescriptorDatabase()
{
    // sqlite3_close refuses while prepared statements remain, so users of handle() must finalize
    // theirs first.
    sqlite3_close(db_);
}

} // namespace platform::db
