// phonebook-db, run as a user would run it.

#include "tests/support/TempTable.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTest>

using testing_support::TempTable;

namespace {

struct Run {
    int exitCode;
    QString output;
};

Run tool(const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), args);
    if (!process.waitForFinished(30000))
        return {-1, QStringLiteral("timed out")};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TableToolTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QFileInfo(qEnvironmentVariable("PHONEBOOK_DB_TOOL")).isExecutable()); }

    void createMakesASoundEmptyTable()
    {
        TempTable dir({}, false);
        const Run created = tool({"create", dir.dir()});
        QCOMPARE(created.exitCode, 0);
        QVERIFY(dir.entries().empty());
        const Run checked = tool({"check", dir.dir()});
        QCOMPARE(checked.exitCode, 0);
        QVERIFY2(checked.output.contains("sound:"), qPrintable(checked.output));
        QVERIFY2(!checked.output.contains("no search index"), qPrintable(checked.output));
    }

    void createRefusesAnExistingFile()
    {
        TempTable dir({{"1", "a", "b", "c"}});
        const QByteArray before = hashOf(dir.path());
        const Run again = tool({"create", dir.dir()});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.output.contains("exists already"), qPrintable(again.output));
        QCOMPARE(hashOf(dir.path()), before);
    }

    void checkTellsWhatIsWrong_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << "missing" << "does not exist";
        QTest::newRow("random bytes") << "garbage" << "not a phone-book table file";
        QTest::newRow("field missing") << "nofield" << "has no field add";
    }

    void checkTellsWhatIsWrong()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        TempTable dir({}, false);
        if (kind == u"garbage") {
            QFile f(dir.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, '\x01'));
        } else if (kind == u"nofield") {
            dir.exec("CREATE TABLE bank (num, name, family)");
        }
        const QByteArray before = hashOf(dir.path());
        const Run checked = tool({"check", dir.dir()});
        QCOMPARE(checked.exitCode, 1);
        QVERIFY2(checked.output.contains(expected), qPrintable(checked.output));
        QVERIFY2(checked.output.contains("not usable"), qPrintable(checked.output));
        QCOMPARE(hashOf(dir.path()), before);
        if (kind == u"missing")
            QVERIFY(!QFileInfo::exists(dir.path()));
    }

    void indexAddsMissingSearchIndexes()
    {
        TempTable dir({}, false);
        dir.exec("CREATE TABLE bank (num TEXT, name TEXT, family TEXT, \"add\" TEXT)");
        QVERIFY(tool({"check", dir.dir()}).output.contains("no search index on family"));
        const Run indexed = tool({"index", dir.dir()});
        QCOMPARE(indexed.exitCode, 0);
        QVERIFY2(indexed.output.contains("added 3"), qPrintable(indexed.output));
        QVERIFY(!tool({"check", dir.dir()}).output.contains("no search index"));
        QVERIFY(tool({"index", dir.dir()}).output.contains("added 0"));
    }

    void wrongUsage()
    {
        QCOMPARE(tool({}).exitCode, 2);
        QCOMPARE(tool({"drop"}).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TableToolTest)
#include "tst_table_tool.moc"
