/*
 * Makes test entries whose fields all follow from a tag and an index, and takes the number apart
 * again, so the entry expected for a record can be rebuilt from its number alone.
 */
#include "tests/reliability/WrittenEntries.h"

#include <QCoreApplication>
#include <QDir>

namespace reliability {

Entry writtenEntry(const QString& tag, int index)
{
    Entry e;
    e.num = QStringLiteral("%1-%2").arg(tag).arg(index);
    e.name = QStringLiteral("نام\u200Cخانه %1").arg(index); // with a zero-width non-joiner
    e.family = tag;
    // Ranges from 40 to 2039 for indexes from 0; index 1 gives 40 + 1919 = 1959.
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
    // Comparing with the rebuilt text refuses other spellings, such as "07" for 7.
    if (!ok || i < 0 || QString::number(i) != num.mid(dash + 1))
        return false;
    *tag = num.left(dash);
    *index = i;
    return true;
}

QString helperProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("reliability_helper"));
}

} // namespace reliability
