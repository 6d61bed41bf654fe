#include "tools/phonebook-db/SyncLimits.h"

#include "platform/Error.h"

#include <QString>

namespace phonebook::tool {

platform::dav::Limits syncLimits()
{
    platform::dav::Limits limits;
    const QString given = qEnvironmentVariable("PHONEBOOK_SYNC_LIMITS");
    for (const QString& setting : given.split(u',', Qt::SkipEmptyParts)) {
        const QString name = setting.section(u'=', 0, 0).trimmed();
        bool ok = false;
        const double value = setting.section(u'=', 1).trimmed().toDouble(&ok);
        if (!ok || value <= 0)
            throw platform::Error(QStringLiteral("PHONEBOOK_SYNC_LIMITS: '%1' is not NAME=N with N above 0").arg(setting));
        const auto bytes = qint64(value);
        const int ms = int(std::min(value * 1000, 1e9));
        if (name == u"listing")
            limits.listingBytes = bytes;
        else if (name == u"cards")
            limits.listingCards = bytes;
        else if (name == u"multiget")
            limits.multigetBytes = bytes;
        else if (name == u"card")
            limits.cardBytes = bytes;
        else if (name == u"answer")
            limits.answerBytes = bytes;
        else if (name == u"silence")
            limits.silenceMs = ms;
        else if (name == u"deadline")
            limits.deadlineMs = ms;
        else
            throw platform::Error(QStringLiteral("PHONEBOOK_SYNC_LIMITS: no limit '%1' (listing, cards, multiget, card, "
                                                 "answer, silence, deadline)")
                                      .arg(name));
    }
    return limits;
}

} // namespace phonebook::tool
