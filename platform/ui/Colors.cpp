/*
 * Turns a property value into a colour, taking numbers, digits in a string and four named system
 * colours.
 */
#include "platform/ui/Colors.h"

namespace platform::ui {

QColor colorFromValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString name = value.toString();
        if (name == u"clSilver")
            return QColor(192, 192, 192);
        if (name == u"clWhite")
            return QColor(255, 255, 255);
        if (name == u"clAppWorkSpace")
            return QColor(171, 171, 171);
        if (name == u"clWindowText")
            return QColor(0, 0, 0);
        bool ok = false;
        const qlonglong number = name.toLongLong(&ok);
        if (!ok)
            return QColor();
        // Text such as "255" comes back as a number and gives pure red; the second pass skips the
        // text branch.
        return colorFromValue(QVariant(number));
    }
    bool ok = false;
    const qlonglong v = value.toLongLong(&ok);
    // A number outside 24 bits gives the invalid colour rather than being cut to its low bytes.
    if (!ok || v < 0 || v > 0xFFFFFF)
        return QColor();
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

} // namespace platform::ui
