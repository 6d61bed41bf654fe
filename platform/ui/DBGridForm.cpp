/*
 * Turns a grid's dynamic properties into calls on its ordinary setters. DBGrid::event passes each
 * changed property's name to applyProperty, which reads the value back from the object and
 * converts it with the helpers here. Each property is applied on its own as it arrives.
 */
#include "platform/ui/DBGrid.h"

#include "platform/ui/Colors.h"

#include <QApplication>

// The grid as a form description sets it up: its dynamic properties.

namespace platform::ui {

using db::DataSource;

namespace {

DataSource* findDataSource(const QString& path)
{
    const QString form = path.section(u'.', 0, 0);
    // Everything after the first dot is the component, so "main.orders" looks for "orders" in a
    // window named "main", then in one named "Tmain".
    const QString component = path.section(u'.', 1);
    // A window's object is named as its class, "T" and the window's name.
    const QString className = QStringLiteral("T") + form;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QString& name : {form, className}) {
        for (QWidget* window : windows) {
            if (window->objectName() != name)
                continue;
            if (auto* source = window->findChild<DataSource*>(component))
                return source;
        }
    }
    return nullptr;
}

Qt::Alignment alignmentFromText(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == u"left")
        return Qt::AlignLeft;
    if (t == u"right")
        return Qt::AlignRight;
    if (t == u"center" || t == u"centre")
        return Qt::AlignHCenter;
    return {};
}

} // namespace

void DBGrid::applyProperty(const QByteArray& name)
{
    // A property that was removed reads back invalid, and the grid keeps what it had.
    const QVariant value = property(name.constData());
    if (!value.isValid())
        return;
    if (name == "DataSource") {
        const QString path = value.toString();
        // The lookup runs once, as the property is set: the window must already exist, or qFatal
        // ends the program.
        DataSource* source = findDataSource(path);
        if (!source)
            qFatal("%s: its DataSource \"%s\" names no data source of an existing window",
                   qPrintable(objectName()), qPrintable(path));
        setDataSource(source);
    } else if (name == "Columns") {
        const QStringList texts =
            value.typeId() == QMetaType::QStringList ? value.toStringList() : QStringList{value.toString()};
        QList<GridColumn> columns;
        for (const QString& text : texts)
            columns.append(parseColumn(text));
        setColumns(columns);
    } else if (name == "TitleFontFamily" || name == "TitleFontPixelSize" || name == "TitleFontBold") {
        // Starting from the present font lets family, size and bold add up in whatever order they
        // come.
        QFont font = titleFont();
        if (name == "TitleFontFamily")
            font.setFamilies({value.toString()});
        else if (name == "TitleFontPixelSize")
            font.setPixelSize(value.toInt());
        else
            font.setBold(value.toBool());
        setTitleFont(font);
    } else if (name == "FixedColor") {
        const QColor color = colorFromValue(value);
        if (color.isValid())
            setFixedColor(color);
    }
}

GridColumn DBGrid::parseColumn(const QString& text)
{
    const QStringList parts = text.split(u'|');
    GridColumn column;
    column.field = parts.value(0).trimmed();
    column.title = parts.value(1);
    // Text that is no number gives 0, and negatives are raised to 0, which applyColumnWidths takes
    // as the default width. "City||80" gives an empty title, width 80 and no alignment.
    column.width = qMax(0, parts.value(2).trimmed().toInt());
    column.alignment = alignmentFromText(parts.value(3));
    return column;
}

} // namespace platform::ui
