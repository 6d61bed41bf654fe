/*
 * Registers an SQLite VFS in front of the default one that counts the file calls it can make fail
 * and fails the armed one. For files in a tracked folder it also keeps the bytes as of the last
 * successful sync and the changes since; from these imageAfterCut() builds what a power cut could
 * leave, and writeImage() puts that on disk. installVfs() has to run before the database is
 * opened, and startTracking() before the changes that matter. The counters, the armed fault and
 * the histories are shared by the whole process.
 */
#include "tests/faults/FaultVfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

namespace faults {
namespace {

sqlite3_vfs* realVfs = nullptr;
sqlite3_vfs vfs;

// Counting and the armed fault.
long counted = 0;
// Made on first use and never destroyed: a preloaded copy counts before
// static objects are made and reports after they are gone.
std::vector<Op>& logged()
{
    static auto* calls = new std::vector<Op>;
    return *calls;
}

// Runs in step with logged(): the same index gives the argument of the same call, an offset for
// reads and writes, the level for locks, otherwise 0.
std::vector<long>& loggedArgs()
{
    static auto* arguments = new std::vector<long>;
    return *arguments;
}
long armedAt = 0;
int armedCode = SQLITE_IOERR;
bool armedPersistent = false;
Op armedOp = Op::Read; // a persistent fault goes on failing calls of this kind
bool fired = false;

// Returns the result code the call must fail with, or SQLITE_OK to go on.
}
const char* opName(Op op);
namespace {

bool tracing()
{
    static const bool on = qEnvironmentVariableIsSet("PHONEBOOK_FAULTS_TRACE");
    return on;
}

// Called before the real operation, so a call made to fail never touches the file. The callers
// return any result other than SQLITE_OK at once.
int count(Op op, long arg = 0)
{
    ++counted;
    if (tracing())
        qInfo("call %ld: %s %ld", counted, opName(op), arg);
    logged().push_back(op);
    loggedArgs().push_back(arg);
    // Calls are numbered from 1, and armedAt 0 means no fault. Armed at 3, only the third counted
    // call fails; with armedPersistent the third and the later ones do, whatever their kind.
    if (armedAt > 0 && (counted == armedAt || (armedPersistent && counted > armedAt))) {
        fired = true;
        return armedCode;
    }
    return SQLITE_OK;
}

// Power loss: what each file in the tracked folder went through since its last sync.
struct Change {
    enum Kind { Write, Truncate, Delete, Create } kind;
    qint64 offset = 0; // Write: where; Truncate: the new size
    QByteArray data;   // Write: the bytes
};
// What a cut leaves is durable with some of the changes applied in order. No value differs from an
// empty array: the first is a file that is not there, the second a file of zero bytes.
struct History {
    std::optional<QByteArray> durable; // none: the file is not on the disk for good
    std::vector<Change> changes;
};
bool tracking = false;
// Made on first use (see logged()).
QString& trackedDir()
{
    static auto* dir = new QString;
    return *dir;
}

QMap<QString, History>& histories() // by file name
{
    static auto* all = new QMap<QString, History>;
    return *all;
}

std::function<void(bool)>& syncHook()
{
    static auto* hook = new std::function<void(bool)>;
    return *hook;
}
int syncs = 0;

// Where a file is: its folder (canonical) and its name.
struct Place {
    QString dir, name;
};

// The folder is resolved and not the file, because canonicalFilePath() gives an empty string for a
// file that does not exist yet or was just deleted. With links resolved, the folder can be
// compared with trackedDir().
Place placeOf(const char* path)
{
    if (!path)
        return {};
    const QFileInfo info(QString::fromUtf8(path));
    return {QFileInfo(info.absolutePath()).canonicalFilePath(), info.fileName()};
}

QString trackedName(const char* path)
{
    if (!tracking)
        return QString();
    const Place place = placeOf(path);
    return place.dir == trackedDir() ? place.name : QString();
}

QByteArray readWhole(const QString& name)
{
    QFile file(QDir(trackedDir()).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// SQLite allocates this block and knows it only as a sqlite3_file, so base has to stay first for
// the cast in self() to hold. real points to the memory right behind it, where the default VFS
// keeps its own file object. place is owned here and freed in xClose().
struct File {
    sqlite3_file base;
    sqlite3_file* real;
    Place* place; // null for a file without a name (a temporary one)
};

File* self(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f);
}

History* historyOf(sqlite3_file* f)
{
    File* file = self(f);
    if (!tracking || !file->place || file->place->dir != trackedDir())
        return nullptr;
    return &histories()[file->place->name];
}

int xClose(sqlite3_file* f)
{
    File* file = self(f);
    const int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    delete file->place;
    file->place = nullptr;
    return rc;
}

int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    if (const int rc = count(Op::Read, long(offset)))
        return rc;
    return self(f)->real->pMethods->xRead(self(f)->real, buffer, amount, offset);
}

int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    if (const int rc = count(Op::Write, long(offset)))
        return rc;
    const int rc = self(f)->real->pMethods->xWrite(self(f)->real, buffer, amount, offset);
    // Recorded only after the real write succeeded, and with a copy of the bytes, since the buffer
    // belongs to SQLite.
    if (History* h = historyOf(f); h && rc == SQLITE_OK)
        h->changes.push_back({Change::Write, offset, QByteArray(static_cast<const char*>(buffer), amount)});
    return rc;
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    if (const int rc = count(Op::Truncate))
        return rc;
    const int rc = self(f)->real->pMethods->xTruncate(self(f)->real, size);
    if (History* h = historyOf(f); h && rc == SQLITE_OK)
        h->changes.push_back({Change::Truncate, size, {}});
    return rc;
}

int xSync(sqlite3_file* f, int flags)
{
    if (const int rc = count(Op::Sync))
        return rc;
    History* h = historyOf(f);
    if (h) {
        ++syncs;
        // Here the hook sees the file's changes still pending; the later call with false sees them
        // durable. A sync failed by an armed fault reaches neither call, and one that the real VFS
        // fails gets only this first one.
        if (syncHook())
            syncHook()(true);
    }
    const int rc = self(f)->real->pMethods->xSync(self(f)->real, flags);
    if (h && rc == SQLITE_OK) {
        // The file's bytes are on the disk now, and so is its name: the unix
        // VFS syncs the folder at the first sync of a file it created.
        h = historyOf(f);
        h->durable = readWhole(self(f)->place->name);
        h->changes.clear();
        if (syncHook())
            syncHook()(false);
    }
    return rc;
}

int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    if (const int rc = count(Op::FileSize))
        return rc;
    return self(f)->real->pMethods->xFileSize(self(f)->real, size);
}

int xLock(sqlite3_file* f, int level)
{
    if (const int rc = count(Op::Lock, level))
        return rc;
    return self(f)->real->pMethods->xLock(self(f)->real, level);
}

// Not counted, so it cannot be made to fail and does not shift the numbers of other calls. The
// same goes for the reserved-lock check, file control, shared-memory locks and the fetch calls.
int xUnlock(sqlite3_file* f, int level)
{
    return self(f)->real->pMethods->xUnlock(self(f)->real, level);
}

int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return self(f)->real->pMethods->xCheckReservedLock(self(f)->real, out);
}

int xFileControl(sqlite3_file* f, int op, void* arg)
{
    return self(f)->real->pMethods->xFileControl(self(f)->real, op, arg);
}

int xSectorSize(sqlite3_file* f)
{
    return self(f)->real->pMethods->xSectorSize(self(f)->real);
}

int xDeviceCharacteristics(sqlite3_file* f)
{
    return self(f)->real->pMethods->xDeviceCharacteristics(self(f)->real);
}

int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out)
{
    if (const int rc = count(Op::ShmMap))
        return rc;
    return self(f)->real->pMethods->xShmMap(self(f)->real, page, size, extend, out);
}

int xShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return self(f)->real->pMethods->xShmLock(self(f)->real, offset, n, flags);
}

void xShmBarrier(sqlite3_file* f)
{
    self(f)->real->pMethods->xShmBarrier(self(f)->real);
}

int xShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return self(f)->real->pMethods->xShmUnmap(self(f)->real, deleteFlag);
}

int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return self(f)->real->pMethods->xFetch(self(f)->real, offset, amount, out);
}

int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p)
{
    return self(f)->real->pMethods->xUnfetch(self(f)->real, offset, p);
}

// The order is that of sqlite3_io_methods. Version 3 promises the shared-memory and fetch members,
// and these pass straight on, so the default VFS's files must have them as well.
sqlite3_io_methods methods = {
    3, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock, xCheckReservedLock, xFileControl,
    xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier, xShmUnmap, xFetch, xUnfetch,
};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    File* file = self(f);
    // SQLite calls xClose even after a failed open if pMethods is set, so it stays null until the
    // real open has succeeded.
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->place = nullptr;
    if (const int rc = count(Op::Open))
        return rc;
    const QString tracked = trackedName(name);
    // Has to be asked before the real open, which may create the file.
    const bool existed = !tracked.isEmpty() && QFileInfo::exists(QDir(trackedDir()).filePath(tracked));
    const int rc = realVfs->xOpen(realVfs, name, file->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        file->real->pMethods = nullptr;
        return rc;
    }
    file->base.pMethods = &methods;
    // Stored even while nothing is tracked, so that a file opened before startTracking() is
    // followed from then on.
    if (name)
        file->place = new Place(placeOf(name));
    if (!tracked.isEmpty() && !existed)
        histories()[tracked].changes.push_back({Change::Create, 0, {}});
    return SQLITE_OK;
}

int xDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    const int rc = realVfs->xDelete(realVfs, name, syncDir);
    if (const QString tracked = trackedName(name); !tracked.isEmpty() && rc == SQLITE_OK) {
        History& h = histories()[tracked];
        // With syncDir the folder is synced as well, so the removal is lasting and no earlier
        // change is left to replay.
        if (syncDir) {
            h.durable.reset();
            h.changes.clear();
        } else {
            // Gone from the folder, but until the folder is synced a power
            // cut may bring the name back.
            h.changes.push_back({Change::Delete, 0, {}});
        }
    }
    return rc;
}

int xAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return realVfs->xAccess(realVfs, name, flags, out);
}

int xFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return realVfs->xFullPathname(realVfs, name, size, out);
}

void* xDlOpen(sqlite3_vfs*, const char* name)
{
    return realVfs->xDlOpen(realVfs, name);
}

void xDlError(sqlite3_vfs*, int size, char* out)
{
    realVfs->xDlError(realVfs, size, out);
}

void (*xDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return realVfs->xDlSym(realVfs, handle, symbol);
}

void xDlClose(sqlite3_vfs*, void* handle)
{
    realVfs->xDlClose(realVfs, handle);
}

int xRandomness(sqlite3_vfs*, int size, char* out)
{
    return realVfs->xRandomness(realVfs, size, out);
}

int xSleep(sqlite3_vfs*, int micro)
{
    return realVfs->xSleep(realVfs, micro);
}

int xCurrentTime(sqlite3_vfs*, double* out)
{
    return realVfs->xCurrentTime(realVfs, out);
}

int xGetLastError(sqlite3_vfs*, int size, char* out)
{
    return realVfs->xGetLastError(realVfs, size, out);
}

int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return realVfs->xCurrentTimeInt64(realVfs, out);
}

int xSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call)
{
    return realVfs->xSetSystemCall(realVfs, name, call);
}

sqlite3_syscall_ptr xGetSystemCall(sqlite3_vfs*, const char* name)
{
    return realVfs->xGetSystemCall(realVfs, name);
}

const char* xNextSystemCall(sqlite3_vfs*, const char* name)
{
    return realVfs->xNextSystemCall(realVfs, name);
}

// Applies one change to a file's image (none: the file is not there).
void apply(std::optional<QByteArray>& image, const Change& c, Cut cut, std::mt19937& random)
{
    // Kept takes each change, Torn tosses a coin for each, and any other cut takes none. Numbers
    // are drawn only for Torn, so the same history and generator state give the same image.
    const auto keep = [&] { return cut == Cut::Kept || (cut == Cut::Torn && (random() & 1)); };
    switch (c.kind) {
    case Change::Create:
        if (!image && keep())
            image = QByteArray();
        return;
    case Change::Delete:
        if (keep())
            image.reset();
        return;
    case Change::Truncate:
        if (image && keep() && image->size() > c.offset)
            image->truncate(qsizetype(c.offset));
        return;
    case Change::Write: {
        if (!image)
            return;
        // Sector by sector: a torn write keeps some sectors and not others.
        constexpr qint64 kSector = 512;
        const qint64 end = c.offset + c.data.size();
        for (qint64 from = c.offset; from < end;) {
            // Splits at multiples of 512 in the file, not in the write: 100 bytes at offset 500
            // become 500 to 512 and 512 to 600.
            const qint64 to = std::min(end, (from / kSector + 1) * kSector);
            if (keep()) {
                // A kept sector may lie past the end when one before it was lost. If 1024 bytes go
                // to an empty file and only the second sector is kept, the first 512 read as
                // zeros.
                if (image->size() < to)
                    image->resize(qsizetype(to), '\0');
                std::memcpy(image->data() + from, c.data.constData() + (from - c.offset), std::size_t(to - from));
            }
            from = to;
        }
        return;
    }
    }
}

} // namespace

const char* opName(Op op)
{
    // Indexed by the value of Op, so the names have to stay in the order of the enum.
    static const char* names[] = {"xRead", "xWrite", "xSync", "xTruncate", "xFileSize", "xLock", "xShmMap", "xOpen"};
    return names[int(op)];
}

int ioErrorFor(Op op)
{
    switch (op) {
    case Op::Read: return SQLITE_IOERR_READ;
    case Op::Write: return SQLITE_IOERR_WRITE;
    case Op::Sync: return SQLITE_IOERR_FSYNC;
    case Op::Truncate: return SQLITE_IOERR_TRUNCATE;
    case Op::FileSize: return SQLITE_IOERR_FSTAT;
    case Op::Lock: return SQLITE_IOERR_LOCK;
    case Op::ShmMap: return SQLITE_IOERR_SHMMAP;
    case Op::Open: return SQLITE_IOERR;
    }
    return SQLITE_IOERR;
}

void installVfs()
{
    // Once registered, the wrapper is itself the default VFS; a second pass would find it as
    // realVfs and forward to itself without end.
    if (realVfs)
        return;
    realVfs = sqlite3_vfs_find(nullptr);
    if (!realVfs)
        throw std::runtime_error("SQLite has no default VFS");
    vfs = sqlite3_vfs{};
    vfs.iVersion = 3;
    // The size SQLite allocates per file: a File, which is three pointers or 24 bytes on a 64-bit
    // system, and behind it what the default VFS asks for.
    vfs.szOsFile = int(sizeof(File)) + realVfs->szOsFile;
    vfs.mxPathname = realVfs->mxPathname;
    vfs.zName = "faults";
    vfs.xOpen = xOpen;
    vfs.xDelete = xDelete;
    vfs.xAccess = xAccess;
    vfs.xFullPathname = xFullPathname;
    vfs.xDlOpen = xDlOpen;
    vfs.xDlError = xDlError;
    vfs.xDlSym = xDlSym;
    vfs.xDlClose = xDlClose;
    vfs.xRandomness = xRandomness;
    vfs.xSleep = xSleep;
    vfs.xCurrentTime = xCurrentTime;
    vfs.xGetLastError = xGetLastError;
    vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    vfs.xSetSystemCall = xSetSystemCall;
    vfs.xGetSystemCall = xGetSystemCall;
    vfs.xNextSystemCall = xNextSystemCall;
    if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK)
        throw std::runtime_error("could not register the fault VFS");
}

void resetCounting()
{
    counted = 0;
    logged().clear();
    loggedArgs().clear();
    disarmFault();
}

long calls()
{
    return counted;
}

const std::vector<Op>& callLog()
{
    return logged();
}

const std::vector<long>& callArguments()
{
    return loggedArgs();
}

// The position counts from the last resetCounting(), not from here. With 5 calls already counted,
// arming at 3 does not fire at all, or, if persistent, fails the very next counted call.
void armFault(long at, int code, bool persistent)
{
    armedAt = at;
    armedCode = code;
    armedPersistent = persistent;
    fired = false;
}

// Leaves fired alone, so faultFired() still answers for the last fault until armFault() clears it.
void disarmFault()
{
    armedAt = 0;
}

bool faultFired()
{
    return fired;
}

void startTracking(const QString& dir)
{
    histories().clear();
    trackedDir() = QFileInfo(dir).canonicalFilePath();
    tracking = true;
    syncs = 0;
    const QDir folder(trackedDir());
    // Files already there are taken to be on the disk for good. trackedDir() has to be set by now,
    // since readWhole() looks there.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        histories()[name].durable = readWhole(name);
}

void stopTracking()
{
    tracking = false;
    histories().clear();
    syncHook() = nullptr;
}

Image imageAfterCut(Cut cut, std::mt19937& random)
{
    Image image;
    for (auto it = histories().cbegin(); it != histories().cend(); ++it) {
        // The shared-memory index is rebuilt by whoever opens the file next.
        if (it.key().endsWith(QStringLiteral("-shm")))
            continue;
        // Works on a copy, so the history stays as it is and several cuts can be drawn from the
        // same moment. Each file is decided for itself: under a torn cut one may keep its last
        // write while another loses it.
        std::optional<QByteArray> bytes = it->durable;
        for (const Change& c : it->changes)
            apply(bytes, c, cut, random);
        if (bytes)
            image.insert(it.key(), *bytes);
    }
    return image;
}

void onSync(std::function<void(bool before)> hook)
{
    syncHook() = std::move(hook);
}

int syncsSeen()
{
    return syncs;
}

// Replaces files of the same name and leaves others in dir alone, so only an empty folder ends up
// holding just the image.
void writeImage(const Image& image, const QString& dir)
{
    for (auto it = image.cbegin(); it != image.cend(); ++it) {
        QFile file(QDir(dir).filePath(it.key()));
        if (!file.open(QIODevice::WriteOnly) || file.write(*it) != it->size())
            throw std::runtime_error("could not write a power-cut image");
    }
}

} // namespace faults
