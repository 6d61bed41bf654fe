#include "tests/reliability/WrittenEntries.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringDecoder>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace reliability {

Written writtenEntry(const QString& tag, int index)
{
    Written e;
    e.num = QStringLiteral("%1-%2").arg(tag).arg(index);
    e.name = QStringLiteral("نام\u200Cخانه %1").arg(index); // with a zero-width non-joiner
    e.family = tag;
    const int length = 40 + int((std::int64_t(index) * 7919) % 2000);
    const QString unit = QStringLiteral("خیابان %1، کوچه 😀 ").arg(index);
    QString add;
    add.reserve(length + unit.size());
    while (add.size() < length)
        add += unit;
    e.add = add;
    return e;
}

bool parseWrittenNumber(const QString& num, QString* tag, int* index)
{
    const qsizetype dash = num.lastIndexOf(u'-');
    if (dash <= 0)
        return false;
    bool ok = false;
    const int i = num.mid(dash + 1).toInt(&ok);
    if (!ok || i < 0 || QString::number(i) != num.mid(dash + 1))
        return false;
    *tag = num.left(dash);
    *index = i;
    return true;
}

FileContents readFile(const QString& path)
{
    FileContents contents;
    // Read-write, as the program opens it, so a journal left by a killed
    // writer is recovered exactly as the program's next start would.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement check(db, "PRAGMA integrity_check");
    check.executeStep();
    contents.integrity = QString::fromStdString(check.getColumn(0).getString());
    SQLite::Statement select(db, R"(SELECT num, name, family, "add" FROM bank ORDER BY rowid)");
    while (select.executeStep()) {
        auto text = [&](int i) {
            // Not QString::fromUtf8, which drops a leading U+FEFF.
            const SQLite::Column column = select.getColumn(i);
            QStringDecoder decode(QStringDecoder::Utf8,
                                  QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            return QString(decode(QByteArrayView(static_cast<const char*>(column.getBlob()), column.getBytes())));
        };
        contents.records.push_back({text(0), text(1), text(2), text(3)});
    }
    return contents;
}

QString helperProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("reliability_helper"));
}

} // namespace reliability
