#include "platform/ui/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include <qpa/qplatformfontdatabase.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <utility>

#include <future>
#include <system_error>

namespace platform::ui {
namespace {

// Waited for at the latest when the program ends (the destructor of a future
// from std::async waits), so no exit leaves it running.
std::future<void> reading;

} // namespace

void startReadingFontConfiguration()
{
    if (reading.valid())
        return;
    try {
        reading = std::async(std::launch::async, [] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: Qt reads the configuration itself, later.
    }
}

void installFontSubstitutes()
{
    // fontconfig loads its configuration once, safely from any thread;
    // Qt's own FcInit() then finds it loaded.
    if (reading.valid())
        reading.get();
    // Naskh faces for the Persian families, a sans face with Arabic script
    // coverage for the Latin ones.
    const QString nazli = QStringLiteral("Nazli");
    const QString homa = QStringLiteral("Homa");
    const QString freeFarsi = QStringLiteral("FreeFarsi");
    const QString dejaVu = QStringLiteral("DejaVu Sans");
    const std::pair<QString, QStringList> standIns[] = {
        {QStringLiteral("Zar"), {nazli, freeFarsi, dejaVu}},
        {QStringLiteral("Yagut"), {homa, nazli, freeFarsi, dejaVu}},
        {QStringLiteral("MS Sans Serif"), {dejaVu, freeFarsi}},
        {QStringLiteral("Arial"), {freeFarsi, dejaVu}},
    };
    for (const auto& [family, substitutes] : standIns)
        QFont::insertSubstitutions(family, substitutes);

    // A family it does not have Qt draws in the first stand-in it finds, but
    // first it asks fontconfig for that family's fallbacks (a substitution
    // and a sort of every installed font, about 0.3 ms each time, per script
    // and style), which it then never uses when a stand-in is found: 7 of
    // the 15 it worked out at start-up. Known by the name of its first
    // installed stand-in as well, the family is found at once, in the same
    // face, with the same fallbacks after it.
    const QStringList installed = QFontDatabase::families();
    const auto installedName = [&installed](const QString& family) {
        const auto found = std::find_if(installed.cbegin(), installed.cend(), [&family](const QString& name) {
            return name.compare(family, Qt::CaseInsensitive) == 0;
        });
        return found == installed.cend() ? QString() : *found;
    };
    for (const auto& [family, substitutes] : standIns) {
        if (!installedName(family).isEmpty())
            continue;
        for (const QString& substitute : substitutes) {
            if (const QString name = installedName(substitute); !name.isEmpty()) {
                QPlatformFontDatabase::registerAliasToFontFamily(name, family);
                break;
            }
        }
    }
}

} // namespace platform::ui
