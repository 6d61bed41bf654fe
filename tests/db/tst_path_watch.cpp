// The watch a table keeps on the names on the way to its file, so that a read
// need not walk the path: whatever is done to any name on the way (the file's,
// a folder's, a symbolic link's) or mounted over it shows at the next look,
// and what leaves the path naming the same file does not.

#include "platform/db/PathWatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>

using platform::db::PathWatch;

namespace {

// ROOT/top/mid/file.db, another file at ROOT/other/file.db, and ROOT/link, a
// symbolic link to ROOT/top.
struct Layout {
    QTemporaryDir root;
    QString at(const QString& relative) const { return root.filePath(relative); }
    QString file() const { return at(QStringLiteral("top/mid/file.db")); }

    Layout()
    {
        QDir(root.path()).mkpath(QStringLiteral("top/mid"));
        QDir(root.path()).mkpath(QStringLiteral("other"));
        write(file(), "ours");
        write(at(QStringLiteral("other/file.db")), "theirs");
        QVERIFY(QFile::link(at(QStringLiteral("top")), at(QStringLiteral("link"))));
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
        QVERIFY(f.write(bytes) == bytes.size());
    }
    void rename(const QString& from, const QString& to) const
    {
        QVERIFY2(::rename(QFile::encodeName(at(from)).constData(), QFile::encodeName(at(to)).constData()) == 0,
                 qPrintable(from + u' ' + to));
    }
    void copyOther(const QString& to) const { QVERIFY(QFile::copy(at(QStringLiteral("other/file.db")), at(to))); }
};

using Change = std::function<void(Layout&)>;

const std::map<QString, Change>& changes()
{
    static const std::map<QString, Change> all = {
        // What leaves the path naming the same file.
        {QStringLiteral("nothing"), [](Layout&) {}},
        {QStringLiteral("the file written to"), [](Layout& l) { Layout::write(l.file(), "more"); }},
        {QStringLiteral("a journal made and removed beside it"),
         [](Layout& l) {
             Layout::write(l.at(QStringLiteral("top/mid/file.db-journal")), "j");
             QVERIFY(QFile::remove(l.at(QStringLiteral("top/mid/file.db-journal"))));
         }},
        {QStringLiteral("a folder made beside its folder"),
         [](Layout& l) { QVERIFY(QDir(l.at(QStringLiteral("top"))).mkdir(QStringLiteral("mid2"))); }},
        // What may leave it naming another file, or none.
        {QStringLiteral("the file renamed away"),
         [](Layout& l) { l.rename(QStringLiteral("top/mid/file.db"), QStringLiteral("top/mid/file.old")); }},
        {QStringLiteral("the file deleted"), [](Layout& l) { QVERIFY(QFile::remove(l.file())); }},
        {QStringLiteral("another file renamed over it"),
         [](Layout& l) { l.rename(QStringLiteral("other/file.db"), QStringLiteral("top/mid/file.db")); }},
        {QStringLiteral("deleted, another made in its place"),
         [](Layout& l) {
             QVERIFY(QFile::remove(l.file()));
             l.copyOther(QStringLiteral("top/mid/file.db"));
         }},
        {QStringLiteral("its folder renamed, another put in its place"),
         [](Layout& l) {
             l.rename(QStringLiteral("top/mid"), QStringLiteral("top/mid.old"));
             l.rename(QStringLiteral("other"), QStringLiteral("top/mid"));
         }},
        {QStringLiteral("a folder above renamed, another made in its place"),
         [](Layout& l) {
             l.rename(QStringLiteral("top"), QStringLiteral("top.old"));
             QVERIFY(QDir(l.root.path()).mkpath(QStringLiteral("top/mid")));
             l.copyOther(QStringLiteral("top/mid/file.db"));
         }},
        {QStringLiteral("its folder's permissions changed"),
         [](Layout& l) { QVERIFY(::chmod(QFile::encodeName(l.at(QStringLiteral("top/mid"))).constData(), 0) == 0); }},
        {QStringLiteral("the linked folder pointed elsewhere"),
         [](Layout& l) {
             QVERIFY(QDir(l.at(QStringLiteral("other"))).mkdir(QStringLiteral("mid")));
             l.copyOther(QStringLiteral("other/mid/file.db"));
             QVERIFY(QFile::link(l.at(QStringLiteral("other")), l.at(QStringLiteral("link.new"))));
             l.rename(QStringLiteral("link.new"), QStringLiteral("link"));
         }},
    };
    return all;
}

} // namespace

class PathWatchTest : public QObject {
    Q_OBJECT

    bool ownMounts_ = false; // a mount namespace of this process's own to mount in

private slots:
    void initTestCase()
    {
        // Before any watch opens the mount table: it is this namespace's.
        ownMounts_ = ::unshare(CLONE_NEWNS) == 0 &&
                     ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    void changeOnTheWayShows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("throughLink"); // watched as ROOT/link/mid/file.db
        QTest::addColumn<bool>("seen");
        for (const bool throughLink : {false, true})
            for (const auto& [name, change] : changes()) {
                const bool seen = name == QStringLiteral("the linked folder pointed elsewhere")
                                      ? throughLink
                                      : !name.startsWith(QStringLiteral("nothing")) && !name.contains(u"written") &&
                                            !name.contains(u"beside");
                QTest::newRow(qPrintable(name + (throughLink ? QStringLiteral(", through a link") : QString())))
                    << name << throughLink << seen;
            }
    }
    void changeOnTheWayShows()
    {
        QFETCH(QString, change);
        QFETCH(bool, throughLink);
        QFETCH(bool, seen);
        Layout layout;
        const QString path = throughLink ? layout.at(QStringLiteral("link/mid/file.db")) : layout.file();
        PathWatch watch;
        watch.watch(QFile::encodeName(path).toStdString());
        QVERIFY(watch.quiet());
        changes().at(change)(layout);
        QCOMPARE(!watch.quiet(), seen);
        QCOMPARE(!watch.quiet(), seen); // and stays so
        ::chmod(QFile::encodeName(layout.at(QStringLiteral("top/mid"))).constData(), 0755);
    }

    // A watch made again after a change goes by the names as they are now.
    void watchedAgainAfterAChange()
    {
        Layout layout;
        PathWatch watch;
        const std::string path = QFile::encodeName(layout.file()).toStdString();
        watch.watch(path);
        layout.rename(QStringLiteral("top/mid"), QStringLiteral("top/mid.old"));
        layout.rename(QStringLiteral("other"), QStringLiteral("top/mid"));
        QVERIFY(!watch.quiet());
        watch.watch(path);
        QVERIFY(watch.quiet());
        layout.rename(QStringLiteral("top/mid.old"), QStringLiteral("moved")); // the folder watched before
        QVERIFY(watch.quiet());
        QVERIFY(QFile::remove(layout.file()));
        QVERIFY(!watch.quiet());
        watch.watch(path); // nothing there: nothing to go by
        QVERIFY(!watch.quiet());
    }

    // Two watches on the same folders each go by their own names, and one
    // stopped leaves the other's folders watched.
    void watchesShareFolders()
    {
        Layout layout;
        Layout::write(layout.at(QStringLiteral("top/mid/second.db")), "2");
        PathWatch first;
        PathWatch second;
        first.watch(QFile::encodeName(layout.file()).toStdString());
        second.watch(QFile::encodeName(layout.at(QStringLiteral("top/mid/second.db"))).toStdString());
        QVERIFY(first.quiet() && second.quiet());
        first.stop();
        QVERIFY(!first.quiet());
        QVERIFY(QFile::remove(layout.at(QStringLiteral("top/mid/second.db"))));
        QVERIFY(!second.quiet());
        first.watch(QFile::encodeName(layout.file()).toStdString());
        QVERIFY(first.quiet());
        layout.rename(QStringLiteral("top"), QStringLiteral("top.old"));
        QVERIFY(!first.quiet());
    }

    // Nothing on the way changes its name, but what the path reaches does.
    void mountOnTheWayShows()
    {
        if (!ownMounts_)
            QSKIP("this user cannot make a mount namespace of its own to mount in");
        Layout layout;
        PathWatch watch;
        watch.watch(QFile::encodeName(layout.file()).toStdString());
        QVERIFY(watch.quiet());
        const QByteArray top = QFile::encodeName(layout.at(QStringLiteral("top")));
        QVERIFY(::mount("tmpfs", top.constData(), "tmpfs", 0, nullptr) == 0);
        QVERIFY(!watch.quiet());
        QVERIFY(::umount(top.constData()) == 0);
    }
};

QTEST_GUILESS_MAIN(PathWatchTest)
#include "tst_path_watch.moc"
