// The table tool's manual page against its help: every command the help
// lists has its synopsis in the page, with the same options, the same names
// for their values and the same arguments, and the page names no command or
// option the tool does not have.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

QString help(const QStringList& arguments)
{
    QProcess tool;
    tool.start(qEnvironmentVariable("PHONEBOOK_DB_TOOL"), arguments);
    if (!tool.waitForFinished(30'000) || tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// A command's synopsis as words: "--format FORMAT", "--dry-run", then the
// arguments ("FILE", "[DIR]"), from the help's usage and options...
QStringList fromHelp(const QString& command, const QString& text)
{
    QStringList words;
    static const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?(--[\\w-]+)(?: <(\\w+)>)?"));
    QString usage;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(QStringLiteral("Usage: ")))
            usage = line;
        const QRegularExpressionMatch m = option.match(line);
        if (m.hasMatch() && m.captured(1) != u"--help")
            words << (m.captured(2).isEmpty() ? m.captured(1) : m.captured(1) + u' ' + m.captured(2));
    }
    const QString prefix = QStringLiteral("Usage: phonebook-db %1 [options]").arg(command);
    if (!usage.startsWith(prefix))
        return {QStringLiteral("no usage line: ") + usage};
    words += usage.mid(prefix.size()).split(u' ', Qt::SkipEmptyParts);
    return words;
}

// ...and from the page's line "*import* [*--format* _FORMAT_] ... _FILE_ [_DIR_]".
QStringList fromPage(const QString& line)
{
    QStringList words;
    static const QRegularExpression part(QStringLiteral("\\[\\*(--[\\w-]+)\\*(?: _(\\w+)_)?\\]|(\\[?)_(\\w+)_(\\]?)"));
    for (auto m = part.globalMatch(line.section(u' ', 1)); m.hasNext();) {
        const QRegularExpressionMatch p = m.next();
        if (!p.captured(1).isEmpty())
            words << (p.captured(2).isEmpty() ? p.captured(1) : p.captured(1) + u' ' + p.captured(2));
        else
            words << p.captured(3) + p.captured(4) + p.captured(5);
    }
    return words;
}

} // namespace

class TestManPage : public QObject {
    Q_OBJECT

    QStringList page_;
    QStringList commands_;

private slots:
    void initTestCase()
    {
        QFile page(QStringLiteral(PHONEBOOK_MAN_PAGE));
        QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
        page_ = QString::fromUtf8(page.readAll()).split(u'\n');
        const QString tool = help({QStringLiteral("--help")});
        const qsizetype list = tool.indexOf(QStringLiteral("Commands:\n"));
        QVERIFY(list >= 0);
        static const QRegularExpression name(QStringLiteral("^  (\\w+)  "));
        for (const QString& line : tool.mid(list).split(u'\n'))
            if (const QRegularExpressionMatch m = name.match(line); m.hasMatch())
                commands_ << m.captured(1);
        QVERIFY(commands_.size() >= 7);
    }

    void synopsis_data()
    {
        QTest::addColumn<QString>("command");
        for (const QString& command : commands_)
            QTest::newRow(qPrintable(command)) << command;
    }
    void synopsis()
    {
        QFETCH(QString, command);
        const QString start = u'*' + command + QStringLiteral("* ");
        const auto line = std::find_if(page_.begin(), page_.end(), [&](const QString& l) { return l.startsWith(start); });
        QVERIFY2(line != page_.end(), qPrintable(QStringLiteral("the page has no synopsis of ") + command));
        QCOMPARE(fromPage(*line), fromHelp(command, help({command, QStringLiteral("--help")})));
    }

    // Every synopsis in the page is a command of the tool's.
    void noOtherCommands()
    {
        static const QRegularExpression synopsis(QStringLiteral("^\\*(\\w+)\\* (\\[|_)"));
        for (const QString& line : page_)
            if (const QRegularExpressionMatch m = synopsis.match(line); m.hasMatch())
                QVERIFY2(commands_.contains(m.captured(1)), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestManPage)
#include "tst_man_page.moc"
