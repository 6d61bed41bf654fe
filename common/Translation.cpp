#include "common/Translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace phonebook {

void installTranslation()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    // phonebook_fa_IR, then phonebook_fa, for each of the user's languages.
    if (translator->load(QLocale(), QStringLiteral("phonebook"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace phonebook
