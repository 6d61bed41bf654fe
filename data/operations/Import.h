#pragma once

#include "data/formats/ReadNotes.h"
#include "data/formats/Format.h"

#include <QList>
#include <QStringList>
#include <QString>

#include <functional>

class QIODevice;

class QFile;

namespace phonebook::contacts {

// Called now and then while work goes on: how much is done of how much
// (-1 when the total is not known).
using Progress = std::function<void(qint64 done, qint64 total)>;

struct ImportOptions {
    bool dryRun = false;      // read and check everything, write nothing
    // A card or row that cannot be read, or a line that is no part of a
    // card, refuses the whole input (all or nothing) instead of being
    // passed over and named in the summary.
    bool strict = false;
    // The encoding of text that declares none (Encoding.h); empty: UTF-8
    // where the bytes are valid UTF-8, otherwise the code page detected.
    QString encoding;
    QString inputName;        // how messages name the input ("contacts.vcf", "standard input")
    qint64 inputSize = -1;    // bytes, for progress; -1 when not known
    Progress progress;
};

struct ImportReport {
    Format format = Format::VCard;
    bool dryRun = false;
    qint64 contacts = 0;      // cards or rows read
    qint64 added = 0;         // entries written (or, in a dry run, that would be)
    qint64 inTable = 0;       // skipped: equal to an entry already in the table
    qint64 repeated = 0;      // skipped: equal to an entry earlier in the same file
    LineList withoutNumber;   // cards or rows without a telephone number
    LineList badNumbers;      // numbers that are not telephone numbers
    LineList extensions;      // numbers kept without the extension that followed them
    // Cards or rows that could not be read: how many, and the first few
    // reasons with their lines ("line 12: broken quoted-printable ...").
    qint64 unreadable = 0;
    QStringList unreadableFirst;
    ReadNotes notes;          // lines passed over, the legacy encoding read
    bool encodingDetected = false;

    // The one summary line: "added 412 entries from 389 cards; skipped 3
    // already in the table, 2 cards without a telephone number (lines 120,
    // 388)", naming the encoding where it was not UTF-8 ("from 3 rows, read
    // as windows-1256 (detected)"), the cards that could not be read with
    // their reasons, the lines passed over and the extensions left out. With
    // `table`, the phone book named after the cards ("... from 389 cards to
    // /home/u/.local/share/phonebook/bank.db; ...").
    QString summary(const QString& table = {}) const;
};

// Adds the entries of a vCard or CSV input to the phone-book file at
// `tablePath`, in one transaction: one entry per telephone number, numbers
// made as the add window keeps them (PhoneNumber.h), entries equal in all
// four fields to one in the table or earlier in the input skipped. A card or
// row that cannot be read is passed over and named in the report (refuses
// the input with `strict`); an input that is not of its format at all writes
// nothing and leaves the file as it was. Throws platform::Error, for a bad
// input with the input's name and line in front.
ImportReport importEntries(const QString& tablePath, QIODevice& input, Format format,
                           const ImportOptions& options = {});

// Opens the contact file at `path` for reading into `input`. Throws
// platform::Error, naming it `name`, when it cannot be opened or is not a
// regular file: a named pipe would hold the caller at its opening until some
// program writes to it, a device such as /dev/zero at its reading for ever.
void openContactFile(QFile& input, const QString& path, const QString& name);

// Imports each file in turn (its format from its extension), each in a
// transaction of its own. Returns the summary: the summary line for one file,
// "NAME: summary" per line for several. When a file fails, the files before
// it stay imported, and the error names them with what they added.
QString importContactFiles(const QString& tablePath, const QStringList& files);

} // namespace phonebook::contacts
