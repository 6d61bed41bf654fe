#include "platform/ui/Fonts.h"

#include <QFont>
#include <QStringList>

#include <fontconfig/fontconfig.h>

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
    QFont::insertSubstitutions(QStringLiteral("Zar"), QStringList{nazli, freeFarsi, dejaVu});
    QFont::insertSubstitutions(QStringLiteral("Yagut"), QStringList{homa, nazli, freeFarsi, dejaVu});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), QStringList{dejaVu, freeFarsi});
    QFont::insertSubstitutions(QStringLiteral("Arial"), QStringList{freeFarsi, dejaVu});
}

} // namespace platform::ui
