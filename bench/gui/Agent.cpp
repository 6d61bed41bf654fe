/*
 * Carries out benchmark commands inside a running Qt program, one at a time. start() waits for the
 * first idle spell before standard input is read; after that readCommands() cuts the input into
 * lines and passes each to run(), or queues it while busy_ is set. run() acts on the program and
 * mostly leaves the waiting to settle_, whose callback ends the step through settled(), which
 * answers and takes the next queued line.
 */
#include "Agent.h"

#include "PeakRss.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace bench {

Agent::Agent() : input_(std::make_unique<XInput>()), stdin_(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    // A command arriving is the benchmark's doing, so it must not count as activity of the
    // program.
    settle_.ignore(stdin_);
    // Both conditions are looked at on every tick, so a "work" command takes effect without
    // registering again.
    settle_.holdWhile([this] { return waitForWork_ && working(); });
    stdin_->setEnabled(false);
    connect(stdin_, &QSocketNotifier::activated, this, &Agent::readCommands);
}

Agent::~Agent() = default;

void Agent::start()
{
    busy_ = true;
    settle_.watch(Clock::now(), [this](Clock::time_point idle, bool) {
        readyAt_ = idle;
        for (QAbstractItemModel* model : models())
            countRows(model);
        stdin_->setEnabled(true);
        settled("ready");
    });
}

void Agent::countRows(QAbstractItemModel* model)
{
    // One signal adds one, however many rows it covers: 500 rows inserted in a single announcement
    // count as 1.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { ++rows_; });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { ++rows_; });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { ++rows_; });
}

void Agent::answer(const QByteArray& line)
{
    const QByteArray out = line + '\n';
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, out.constData(), size_t(out.size()));
}

void Agent::settled(const QByteArray& reply)
{
    answer(reply);
    // Cleared before the next line is taken, as run() sets it again. Each step ends here in turn,
    // so the queue empties in the order of arrival.
    busy_ = false;
    if (!queued_.isEmpty())
        run(queued_.takeFirst());
}

void Agent::readCommands()
{
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        // At end of input the descriptor stays readable, so the notifier would keep firing until
        // the loop ends.
        stdin_->setEnabled(false);
        QApplication::exit(0);
        return;
    }
    pending_.append(buffer, n);
    // A read may end inside a line or bring several: "rss\nmod" runs "rss" and keeps "mod" for the
    // next read. Decoding whole lines only also keeps a UTF-8 character split between two reads
    // intact.
    for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
        const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
        pending_.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        if (busy_)
            queued_.append(line);
        else
            run(line);
    }
}

void Agent::moveTo(const QString& name)
{
    const Target t = target(name);
    if (!t.widget)
        throw std::runtime_error("agent: no target " + name.toStdString());
    input_->moveTo(t.widget->mapToGlobal(t.at));
}

QByteArray Agent::modalReport()
{
    QWidget* box = QApplication::activeModalWidget();
    if (!box)
        return "modal none";
    QStringList texts{box->windowTitle()};
    for (const QLabel* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts.append(label->text());
    // Hex keeps line breaks in the texts from splitting the reply, which must be one line. A box
    // titled "Hi" without labels gives "modal 4869".
    return "modal " + texts.join(u'|').toUtf8().toHex();
}

void Agent::run(const QString& line)
{
    busy_ = true;
    QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    try {
        // first() needs at least one word; readCommands() ensures it by dropping blank lines.
        const bool timed = words.first() == u"time";
        if (timed)
            words.removeFirst();
        // value() tolerates a missing word, so "time" alone ends in the unknown command error
        // below.
        const QString command = words.value(0);
        const QString arg = words.value(1);
        if (command == u"quit") {
            // Answered without settled(): busy_ stays set and lines still queued are not run.
            answer("bye");
            QApplication::exit(0);
            return;
        }
        if (command == u"modal") {
            settled(modalReport());
            return;
        }
        if (command == u"readyat") {
            settled("readyat " +
                    QByteArray::number(qint64(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(readyAt_.time_since_epoch()).count())));
            return;
        }
        if (command == u"rss") {
            settled("rss " + QByteArray::number(peakRssKb()));
            return;
        }
        if (command == u"click" && timed) {
            // The pointer goes there first, as a hand moves before it clicks.
            moveTo(arg);
            // Hover effects of the move settle before the timed step starts, so they are not
            // measured. busy_ stays set in between, which keeps queued commands from slipping in
            // before the click.
            settle_.watch(Clock::now(), [this](Clock::time_point, bool) { run(QStringLiteral("time click-here")); });
            return;
        }
        if (command == u"raise") {
            QWidget* w = window(arg);
            if (!w)
                throw std::runtime_error("agent: no window " + arg.toStdString());
            w->raise();
            input_->focus(w->winId());
        } else if (command == u"dismiss") {
            if (QWidget* box = QApplication::activeModalWidget()) {
                if (auto* dialog = qobject_cast<QDialog*>(box))
                    dialog->reject();
                else
                    box->close();
            }
        } else if (command == u"work") {
            waitForWork_ = arg != u"unwaited";
        } else if (command == u"move") {
            moveTo(arg);
        } else if (command == u"text") {
            // Words are split at spaces, so hex lets a text with spaces travel as one word.
            setText(arg, QString::fromUtf8(QByteArray::fromHex(words.value(2).toLatin1())));
        } else if (command != u"key" && command != u"click" && command != u"click-here") {
            throw std::runtime_error("agent: unknown command " + line.toStdString());
        }

        if (!timed) {
            if (command == u"key")
                input_->key(arg);
            else if (command == u"click") {
                moveTo(arg);
                input_->click();
            }
            settle_.watch(Clock::now(), [this](Clock::time_point, bool) { settled("ok"); });
            return;
        }
        // Counters and t0 are set before the input goes out, so nothing it causes is missed.
        settle_.resetCounts();
        rows_ = 0;
        const auto t0 = Clock::now();
        if (command == u"key")
            input_->key(arg);
        else
            input_->click();
        settle_.watch(t0, [this, t0](Clock::time_point end, bool active) {
            // `end` is the last idle moment, not the time of this call, so the quiet spell is not
            // in the figure: idle 42 ms after t0 gives "42.000", though the callback comes at
            // least 150 ms later.
            const double ms = active ? std::chrono::duration<double, std::milli>(end - t0).count() : -1.0;
            const Clock::time_point rows = settle_.firstRowsPainted();
            const double rowsMs =
                rows == Clock::time_point{} ? -1.0 : std::chrono::duration<double, std::milli>(rows - t0).count();
            settled(QByteArray::number(ms, 'f', 3) + ' ' + QByteArray::number(settle_.viewPixels()) + ' ' +
                    QByteArray::number(rows_) + ' ' + QByteArray::number(rowsMs, 'f', 3));
        });
    } catch (const std::exception& e) {
        // Failures also end through settled(); otherwise busy_ would stay set and no later command
        // would run.
        settled(QByteArray("error ") + e.what());
    }
}

} // namespace bench
