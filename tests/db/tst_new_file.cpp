// A new table file, made whole under a temporary name beside its path and put
// there in one step: each way of putting it there (a hard link, a rename that
// replaces nothing, and where a file system has neither, a copy into a file
// made only where none is) leaves what already stands there as it is, and no
// temporary file is left, however the making ends.

#include "platform/Error.h"
#include "platform/db/NewFile.h"
#include "platform/db/TablePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::db::Placed;
using platform::db::Placing;

namespace {

QStringList namesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What stands at a path, as lstat sees it.
QString standing(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("nothing");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link to ") + QFile::symLinkTarget(path).section(u'/', -1);
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder");
    return QStringLiteral("file of %1 bytes, mode %2, %3 name(s)")
        .arg(st.st_size)
        .arg(st.st_mode & 07777, 0, 8)
        .arg(st.st_nlink);
}

void makeTable(SQLite::Database& db)
{
    SQLite::Transaction transaction(db);
    db.exec("CREATE TABLE t (a TEXT)");
    db.exec("INSERT INTO t VALUES ('made')");
    transaction.commit();
}

} // namespace

class NewFileTest : public QObject {
    Q_OBJECT

private slots:
    void putOnlyWhereNothingStands_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("there");
        const std::pair<Placing, const char*> ways[] = {
            {Placing::Link, "hard link"}, {Placing::Rename, "rename"}, {Placing::Copy, "copy"}};
        for (const auto& [way, name] : ways)
            for (const char* there : {"nothing", "a file", "a link to nothing", "a folder"})
                QTest::addRow("%s, %s there", name, there) << int(way) << QString::fromLatin1(there);
    }

    void putOnlyWhereNothingStands()
    {
        QFETCH(int, way);
        QFETCH(QString, there);
        QTemporaryDir dir;
        const QString made = dir.filePath(QStringLiteral(".bank.db.x1y2z3"));
        const QString path = dir.filePath(QStringLiteral("bank.db"));
        // More than one buffer of the copy, and a mode of its own.
        QByteArray ours;
        for (int i = 0; i < 30000; ++i)
            ours += QByteArray::number(i) + ' ';
        write(made, ours);
        QVERIFY(::chmod(QFile::encodeName(made).constData(), 0640) == 0);
        if (there == u"a file")
            write(path, "theirs");
        else if (there == u"a link to nothing")
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), path));
        else if (there == u"a folder")
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bank.db")));
        const QString before = standing(path);

        Placed placed = Placed::Taken;
        QString error;
        try {
            placed = platform::db::placeNewFile(made, path, Placing(way));
        } catch (const platform::Error& e) {
            error = e.message();
        }
        QCOMPARE(error, QString());
        if (there == u"nothing") {
            QCOMPARE(int(placed), int(Placed::Done));
            QCOMPARE(bytesOf(path), ours);
            QCOMPARE(standing(path), QStringLiteral("file of %1 bytes, mode 640, 1 name(s)").arg(ours.size()));
        } else {
            QCOMPARE(int(placed), int(Placed::Taken));
            QCOMPARE(standing(path), before);
            if (there == u"a file")
                QCOMPARE(bytesOf(path), QByteArray("theirs"));
        }
        // The temporary name is gone either way.
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("bank.db")});
    }

    void aNewTableIsWholeAndAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.db"));
        QStringList seenWhileMade;
        const Placed placed = platform::db::makeNewTableFile(path, [&](SQLite::Database& db) {
            seenWhileMade << standing(path);
            makeTable(db);
            seenWhileMade << standing(path);
            // The file being made is beside the path, hidden.
            const QString made = QString::fromStdString(db.getFilename());
            QCOMPARE(QFileInfo(made).absolutePath(), QFileInfo(path).absolutePath());
            QVERIFY2(QFileInfo(made).fileName().startsWith(QStringLiteral(".new.db.")), qPrintable(made));
        });
        QCOMPARE(int(placed), int(Placed::Done));
        QCOMPARE(seenWhileMade, (QStringList{QStringLiteral("nothing"), QStringLiteral("nothing")}));
        QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("new.db")});
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(db.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
        QCOMPARE(db.execAndGet("SELECT a FROM t").getString(), std::string("made"));
    }

    // At the longest path SQLite opens, the temporary name is no longer than
    // the file's own: a longer one beside it would be beyond SQLite's limit.
    void aTableAtTheLongestPathSQLiteOpens()
    {
        QTemporaryDir dir;
        QString folder = QDir(dir.path()).canonicalPath();
        const QString name = QStringLiteral("/bank.db");
        qsizetype room = platform::db::longestTablePath() - QFile::encodeName(folder + name).size();
        QVERIFY(room > 1);
        for (; room > 201; room -= 101)
            folder += u'/' + QString(100, u'f');
        folder += u'/' + QString(room - 1, u'f');
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + name;
        QCOMPARE(QFile::encodeName(path).size(), qsizetype(platform::db::longestTablePath()));
        QString error;
        try {
            QCOMPARE(int(platform::db::makeNewTableFile(path, makeTable)), int(Placed::Done));
        } catch (const platform::Error& e) {
            error = e.message();
        }
        QCOMPARE(error, QString());
        QCOMPARE(namesIn(folder), QStringList{QStringLiteral("bank.db")});
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(db.execAndGet("SELECT a FROM t").getString(), std::string("made"));
    }

    // However the making fails, nothing is left: not the file being made, nor
    // the journal of a transaction it was in; and a file another program put
    // at the path meanwhile is theirs, left as it is.
    void nothingIsLeftWhenTheMakingFails_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("said");
        QTest::newRow("SQLite refuses a statement") << "statement" << "incomplete input";
        QTest::newRow("an error in a transaction") << "in a transaction" << "no room for it";
        QTest::newRow("another program made the file meanwhile") << "theirs" << "";
    }

    void nothingIsLeftWhenTheMakingFails()
    {
        QFETCH(QString, failure);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bank.db"));
        bool journalSeen = false;
        QString error;
        Placed placed = Placed::Done;
        try {
            placed = platform::db::makeNewTableFile(path, [&](SQLite::Database& db) {
                if (failure == u"statement")
                    db.exec("CREATE TABLE t (");
                if (failure == u"in a transaction") {
                    db.exec("BEGIN");
                    db.exec("CREATE TABLE t (a TEXT)");
                    db.exec("INSERT INTO t VALUES (zeroblob(100000))");
                    journalSeen = QFile::exists(QString::fromStdString(db.getFilename()) + QStringLiteral("-journal"));
                    throw platform::Error(QStringLiteral("no room for it"));
                }
                if (failure == u"theirs") {
                    makeTable(db);
                    write(path, "theirs");
                }
            });
        } catch (const platform::Error& e) {
            error = e.message();
        }
        if (failure == u"theirs") {
            QCOMPARE(error, QString());
            QCOMPARE(int(placed), int(Placed::Taken));
            QCOMPARE(bytesOf(path), QByteArray("theirs"));
            QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("bank.db")});
        } else {
            QVERIFY2(error.contains(said), qPrintable(error));
            QCOMPARE(namesIn(dir.path()), QStringList());
        }
        if (failure == u"in a transaction")
            QVERIFY(journalSeen);
    }
};

QTEST_GUILESS_MAIN(NewFileTest)
#include "tst_new_file.moc"
