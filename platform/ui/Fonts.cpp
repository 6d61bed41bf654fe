#include "platform/ui/Fonts.h"

#include <QFont>
#include <QStringList>

namespace platform::ui {

void installFontSubstitutes()
{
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
