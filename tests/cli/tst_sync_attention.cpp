// When a sync that runs by itself tells the person: the decision alone, from
// what the sync came to and what was told before, with no I/O.

#include "tools/phonebook-db/SyncAttention.h"

#include <QTest>

using phonebook::tool::AttentionState;
using phonebook::tool::decide;
using phonebook::tool::Notice;
using phonebook::tool::SyncOutcome;

// The test table's columns carry their values by meta-type, so these declarations stand at global
// scope, ahead of the class that uses the types.
Q_DECLARE_METATYPE(SyncOutcome)
Q_DECLARE_METATYPE(std::optional<Notice>)

namespace {

// Handed to decide() in place of the clock, so the expected times compare exactly; being in UTC,
// no change to summer time can shift the day's limit.
const QDateTime kNow = QDateTime(QDate(2027, 1, 2), QTime(12, 0), Qt::UTC);

// The cast comes before the multiplication, so the seconds are counted in 64 bits. hoursAgo(24) is
// 86,400 seconds back: noon on 1 January 2027.
QDateTime hoursAgo(int hours) { return kNow.addSecs(-qint64(hours) * 3600); }

} // namespace

class SyncAttentionTest : public QObject {
    Q_OBJECT

private slots:
    void decide_data()
    {
        QTest::addColumn<SyncOutcome>("outcome");
        QTest::addColumn<qint64>("conflicts");
        QTest::addColumn<AttentionState>("before");
        QTest::addColumn<std::optional<Notice>>("notice");
        QTest::addColumn<AttentionState>("after");
        // The braces below fill a state in this order: when the server was last reached, when the
        // failures since then began, whether the person was told it is unreachable, and whether
        // they were told of a refused password.
        const AttentionState fresh;
        const AttentionState reached{hoursAgo(1), {}, false, false};
        const AttentionState toldPassword{hoursAgo(1), {}, false, true};
        const std::optional<Notice> none;

        QTest::newRow("in step: silent") << SyncOutcome::InStep << qint64(0) << fresh << none
                                         << AttentionState{kNow, {}, false, false};
        QTest::newRow("a conflict kept: told") << SyncOutcome::InStep << qint64(2) << reached
                                               << std::optional(Notice::ConflictsKept) << AttentionState{kNow, {}, false, false};
        // A server that refuses the password has still answered, so the time last reached moves to
        // kNow even though the sync failed.
        QTest::newRow("password refused: told") << SyncOutcome::PasswordRefused << qint64(0) << reached
                                                << std::optional(Notice::PasswordRefused) << toldPassword.withReached(kNow);
        QTest::newRow("password refused again: silent") << SyncOutcome::PasswordRefused << qint64(0) << toldPassword << none
                                                        << toldPassword.withReached(kNow);
        QTest::newRow("password taken again, then refused: told again")
            << SyncOutcome::PasswordRefused << qint64(0) << AttentionState{kNow, {}, false, false}
            << std::optional(Notice::PasswordRefused) << toldPassword.withReached(kNow);
        QTest::newRow("unreachable for an hour: silent")
            << SyncOutcome::Unreachable << qint64(0) << reached << none << AttentionState{hoursAgo(1), kNow, false, false};
        // Last reached exactly 24 hours ago, so the limit includes the full day. The failures
        // began only 23 hours ago, which shows that the day is counted from the last contact and
        // not from the first failure.
        QTest::newRow("unreachable a day since last reached: told")
            << SyncOutcome::Unreachable << qint64(0) << AttentionState{hoursAgo(24), hoursAgo(23), false, false}
            << std::optional(Notice::UnreachableForADay) << AttentionState{hoursAgo(24), hoursAgo(23), true, false};
        QTest::newRow("and again: silent")
            << SyncOutcome::Unreachable << qint64(0) << AttentionState{hoursAgo(30), hoursAgo(29), true, false} << none
            << AttentionState{hoursAgo(30), hoursAgo(29), true, false};
        // With no last contact to count from, the first failure takes its place: 25 hours is more
        // than a day, so the person is told.
        QTest::newRow("never reached, failing for a day: told")
            << SyncOutcome::Unreachable << qint64(0) << AttentionState{{}, hoursAgo(25), false, false}
            << std::optional(Notice::UnreachableForADay) << AttentionState{{}, hoursAgo(25), true, false};
        QTest::newRow("never reached, the first failure: silent")
            << SyncOutcome::Unreachable << qint64(0) << fresh << none << AttentionState{{}, kNow, false, false};
        // Success clears both "told" marks and the start of the failures, so later trouble is
        // announced afresh.
        QTest::newRow("reached again after being told: silent, counting anew")
            << SyncOutcome::InStep << qint64(0) << AttentionState{hoursAgo(30), hoursAgo(29), true, true} << none
            << AttentionState{kNow, {}, false, false};
        // The mark for the refused password must survive, or the next refusal would be announced a
        // second time.
        QTest::newRow("any other failure: silent, nothing changed")
            << SyncOutcome::Failed << qint64(0) << toldPassword << none << toldPassword;
    }
    void decide()
    {
        QFETCH(SyncOutcome, outcome);
        QFETCH(qint64, conflicts);
        QFETCH(AttentionState, before);
        QFETCH(std::optional<Notice>, notice);
        QFETCH(AttentionState, after);
        // The full name is needed: inside this slot a bare decide would mean the slot itself,
        // which hides the function named by the using line.
        const auto attention = phonebook::tool::decide(outcome, conflicts, kNow, before);
        QCOMPARE(attention.notice, notice);
        QVERIFY(attention.next == after);
    }

    // The texts name what is needed, in English or Persian.
    void texts()
    {
        const AttentionState state{hoursAgo(26), hoursAgo(25), true, false};
        const auto en = phonebook::tool::noticeText(Notice::UnreachableForADay, 0, "dav.example.org", state, false);
        QCOMPARE(en.summary, QStringLiteral("Phone book: the server cannot be reached"));
        // Only the opening is compared, which leaves the wording of the time after "since" free.
        QVERIFY2(en.body.startsWith("dav.example.org has not answered since "), qPrintable(en.body));
        const auto fa = phonebook::tool::noticeText(Notice::ConflictsKept, 2, "dav.example.org", state, true);
        // The count is expected as the Persian digit ۲, so a number put in with Latin digits fails
        // here.
        QCOMPARE(fa.summary, QStringLiteral("دفترچه تلفن: ۲ شماره دو بار نگه داشته شد"));
        const auto one = phonebook::tool::noticeText(Notice::ConflictsKept, 1, "dav.example.org", state, false);
        QCOMPARE(one.summary, QStringLiteral("Phone book: 1 entry kept twice"));
        const auto pw = phonebook::tool::noticeText(Notice::PasswordRefused, 0, "dav.example.org", state, false);
        QVERIFY2(pw.body.contains("phonebook-db sync --store-password"), qPrintable(pw.body));
    }
};

QTEST_GUILESS_MAIN(SyncAttentionTest)
#include "tst_sync_attention.moc"
