/*
 * Builds the sync's limits by laying the settings of one environment variable over the defaults of
 * a Limits object. The text is cut at commas, each piece is split at its first equals sign, and
 * the name is looked up in a table of member pointers that says which field to set and in which
 * unit. The first piece that does not fit ends it with an exception, so a caller never gets a
 * partly applied set.
 */
#include "tools/phonebook-db/SyncLimits.h"

#include "platform/Error.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace phonebook::tool {
namespace {

using platform::dav::Limits;

// Each limit by the name it is given under: a size or count (`size`), or a
// time in seconds kept in milliseconds (`time`).
struct Named {
    const char16_t* name;
    qint64 Limits::*size;
    int Limits::*time;
};
// Each row sets exactly one of the two member pointers; syncLimits tests size and otherwise uses
// time without a check.
constexpr Named kLimits[] = {
    {u"listing", &Limits::listingBytes, nullptr}, {u"cards", &Limits::listingCards, nullptr},
    {u"multiget", &Limits::multigetBytes, nullptr}, {u"card", &Limits::cardBytes, nullptr},
    {u"answer", &Limits::answerBytes, nullptr},    {u"silence", nullptr, &Limits::silenceMs},
    {u"deadline", nullptr, &Limits::deadlineMs},
};

QString limitNames()
{
    QStringList names;
    for (const Named& limit : kLimits)
        names << QString::fromUtf16(limit.name);
    return names.join(QStringLiteral(", "));
}

} // namespace

Limits syncLimits()
{
    Limits limits;
    const QString given = qEnvironmentVariable("PHONEBOOK_SYNC_LIMITS");
    for (const QString& setting : given.split(u',', Qt::SkipEmptyParts)) {
        const QString name = setting.section(u'=', 0, 0).trimmed();
        bool ok = false;
        // Takes all after the first '=': "card" gives empty text and "card=1=2" gives "1=2", so
        // both fail to convert and are refused.
        const double value = setting.section(u'=', 1).trimmed().toDouble(&ok);
        if (!ok || value <= 0)
            throw platform::Error(QStringLiteral("PHONEBOOK_SYNC_LIMITS: '%1' is not NAME=N with N above 0").arg(setting));
        const auto named = std::find_if(std::begin(kLimits), std::end(kLimits),
                                        [&](const Named& limit) { return name == QStringView(limit.name); });
        if (named == std::end(kLimits))
            throw platform::Error(QStringLiteral("PHONEBOOK_SYNC_LIMITS: no limit '%1' (%2)").arg(name, limitNames()));
        if (named->size)
            limits.*named->size = qint64(value);
        else
            limits.*named->time = int(std::min(value * 1000, 1e9));
    }
    return limits;
}

} // namespace phonebook::tool
