#pragma once

#include <QFile>
#include <QString>

#include <sys/types.h>

namespace phonebook::contacts {

// A file export or backup writes, that appears at its path whole or not at
// all. It is written as an unnamed file in the target's folder (O_TMPFILE)
// and given its name only once complete and on the disk, so that a run
// killed at any moment leaves nothing behind. Where the file system offers
// no unnamed files it is written under a hidden temporary name
// (".NAME.XXXXXX.phonebook-part"), locked while its writer lives; every run
// first removes those in the folder whose writer is gone.
//
// The target is checked first (checkOutputTarget: never the phone book at
// `tablePath` or a file beside it, never through a link, an existing file
// only with `replace`), and again just before it is put in place.
// Throws platform::Error.
class OutputFile {
public:
    enum class Temporary { Unnamed, Named }; // Unnamed falls back to Named where it must

    OutputFile(const QString& path, const QString& tablePath, bool replace, mode_t mode = 0666,
               Temporary temporary = Temporary::Unnamed);
    ~OutputFile(); // without commit(), nothing of the file remains
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int descriptor() const { return fd_; }
    // The file as a device to write to.
    QIODevice& device() { return device_; }
    // A name by which another library can open this very file for writing
    // (its descriptor under /proc, or the temporary name).
    QString openablePath() const;
    // Whether it is written under a temporary name (else unnamed).
    bool named() const { return !tempPath_.isEmpty(); }

    // Puts the complete file in place: flushed and synced, given its
    // permissions (an existing file's, when it replaces one), named, and its
    // folder synced.
    void commit();

private:
    QString path_;
    QString tablePath_;
    bool replace_;
    mode_t mode_;
    int fd_ = -1;
    QString tempPath_; // empty for an unnamed file
    QFile device_;
    bool committed_ = false;
};

// Removes what runs killed while writing left in `folder`: the temporary
// names above whose writer no longer holds them. Returns how many it removed.
int clearLeftOverParts(const QString& folder);

} // namespace phonebook::contacts
