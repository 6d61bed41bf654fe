#include "data/operations/Directory.h"

#include "platform/Error.h"
#include "platform/db/Collation.h"

#include <QCollator>
#include <QFontMetricsF>
#include <QIODevice>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <numeric>
#include <vector>

namespace phonebook::contacts {
namespace {

// The grid's own column titles, right to left.
const QString kTitles[4] = {QStringLiteral("نام خانوادگي"), QStringLiteral("نام"), QStringLiteral("شماره تلفن"),
                            QStringLiteral("آدرس")};
const qreal kWidths[4] = {0.22, 0.18, 0.17, 0.43}; // of the text width, from the right

struct Row {
    QString family, name, num, add;
    QString heading; // the letter it is listed under
};

} // namespace

// Its first letter as a search folds it (Arabic ي and ك as ی and ک), alef
// with madda or hamza under alef, Latin letters in upper case.
QString directoryHeading(const QString& family)
{
    const QString folded = platform::db::foldForComparison(family);
    for (const QChar c : folded) {
        if (c.isSpace())
            continue;
        if (c == QChar(0x0622) || c == QChar(0x0623) || c == QChar(0x0625))
            return QString(QChar(0x0627));
        return QString(c).toUpper();
    }
    return QStringLiteral("–");
}

QList<int> directoryOrder(const QStringList& families, const QStringList& names)
{
    // A collator for Persian puts پ after ب, چ after ج, ژ after ز and گ
    // after ک; the search's folding first makes Arabic ي and ك the Persian
    // letters they stand for, which the collator would sort apart.
    QCollator collator(QLocale(QLocale::Persian, QLocale::Iran));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::vector<QCollatorSortKey> familyKeys, nameKeys;
    familyKeys.reserve(size_t(families.size()));
    nameKeys.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < families.size(); ++i) {
        familyKeys.push_back(collator.sortKey(platform::db::foldForComparison(families[i])));
        nameKeys.push_back(collator.sortKey(platform::db::foldForComparison(names.value(i))));
    }
    QList<int> order(families.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (const int c = familyKeys[size_t(a)].compare(familyKeys[size_t(b)]); c != 0)
            return c < 0;
        return nameKeys[size_t(a)].compare(nameKeys[size_t(b)]) < 0;
    });
    return order;
}

namespace {

// A cell's text reads in its own direction (a Latin address left to right,
// its full stop at its end) and stands at the column's right edge, as the
// directory reads right to left.
QTextOption cellOption(const QString& text, Qt::Alignment vertical = Qt::AlignTop)
{
    QTextOption option(Qt::AlignRight | Qt::AlignAbsolute | vertical);
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

QFont font(qreal points, bool bold = false)
{
    QFont f;
    f.setFamilies({QStringLiteral("Nazli"), QStringLiteral("FreeFarsi"), QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

} // namespace

qint64 writeDirectory(const QString& tablePath, QIODevice& out, const ExportOptions& options)
{
    std::vector<Row> read;
    ExportOptions reading = options;
    reading.progress = {};
    forEachEntry(tablePath, reading, [&](QByteArrayView num, QByteArrayView name, QByteArrayView family, QByteArrayView add) {
        read.push_back({QString::fromUtf8(family), QString::fromUtf8(name), QString::fromUtf8(num), QString::fromUtf8(add),
                        {}});
    });
    QStringList families, names;
    for (const Row& row : read) {
        families.append(row.family);
        names.append(row.name);
    }
    std::vector<Row> rows;
    rows.reserve(read.size());
    for (int i : directoryOrder(families, names)) {
        rows.push_back(std::move(read[size_t(i)]));
        rows.back().heading = directoryHeading(rows.back().family);
    }

    QPdfWriter pdf(&out);
    pdf.setTitle(QStringLiteral("دفترچه تلفن"));
    pdf.setCreator(QStringLiteral("phonebook-db"));
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                  QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&pdf))
        throw platform::Error(QStringLiteral("the directory could not be started"));
    painter.setLayoutDirection(Qt::RightToLeft);

    const QRectF page = QRectF(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
    const QFont body = font(10), bold = font(10, true), heading = font(15, true), small = font(9);
    const QFontMetricsF bodyMetrics(body, &pdf), headingMetrics(heading, &pdf), smallMetrics(small, &pdf);
    const qreal gap = bodyMetrics.height() * 0.25;
    const qreal footer = smallMetrics.height() * 2;
    const qreal bottom = page.bottom() - footer;

    // The right edge of each column, right to left.
    qreal lefts[4], rights[4];
    qreal edge = page.right();
    for (int i = 0; i < 4; ++i) {
        rights[i] = edge;
        edge -= page.width() * kWidths[i];
        lefts[i] = edge;
    }
    const auto cellRect = [&](int column, qreal top, qreal height) {
        return QRectF(QPointF(lefts[column] + gap, top), QPointF(rights[column] - gap, top + height));
    };
    const int cellFlags = Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap;
    const auto rowHeight = [&](const Row& row) {
        const QString texts[4] = {row.family, row.name, row.num, row.add};
        qreal h = bodyMetrics.height();
        for (int i = 0; i < 4; ++i)
            h = std::max(h, bodyMetrics.boundingRect(cellRect(i, 0, 1e6), cellFlags | Qt::TextWrapAnywhere, texts[i]).height());
        return h + gap;
    };

    // Lay out first, so that every page can say how many there are.
    struct Placed {
        int page;
        qreal top;
        qreal height;
        bool heading;
        size_t row;
    };
    std::vector<Placed> placed;
    int pages = 1;
    const qreal titleTop = page.top();
    const qreal headerHeight = bodyMetrics.height() + gap * 2;
    qreal y = titleTop + headingMetrics.height() * 1.5 + headerHeight;
    const qreal headingHeight = headingMetrics.height() + gap;
    QString current;
    for (size_t i = 0; i < rows.size(); ++i) {
        const qreal h = std::min(rowHeight(rows[i]), bottom - page.top() - headerHeight - headingHeight);
        const bool newHeading = rows[i].heading != current;
        const qreal needed = h + (newHeading ? headingHeight : 0);
        if (y + needed > bottom) {
            ++pages;
            y = page.top() + headerHeight;
        }
        if (newHeading) {
            placed.push_back({pages, y, headingHeight, true, i});
            y += headingHeight;
            current = rows[i].heading;
        }
        placed.push_back({pages, y, h, false, i});
        y += h;
    }

    const QLocale persian(QLocale::Persian, QLocale::Iran);
    const auto drawFrame = [&](int number) {
        qreal top = page.top();
        if (number == 1) {
            painter.setFont(heading);
            painter.drawText(QRectF(page.left(), top, page.width(), headingMetrics.height() * 1.5),
                             Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("دفترچه تلفن"));
            top += headingMetrics.height() * 1.5;
        }
        painter.setFont(bold);
        for (int c = 0; c < 4; ++c)
            painter.drawText(cellRect(c, top + gap, bodyMetrics.height()), kTitles[c], cellOption(kTitles[c], Qt::AlignVCenter));
        painter.setPen(QPen(Qt::black, 3));
        painter.drawLine(QPointF(page.left(), top + headerHeight - gap / 2), QPointF(page.right(), top + headerHeight - gap / 2));
        painter.setPen(QPen(Qt::black));
        painter.setFont(small);
        painter.drawText(QRectF(page.left(), page.bottom() - smallMetrics.height(), page.width(), smallMetrics.height()),
                         Qt::AlignHCenter, QStringLiteral("صفحه %1 از %2").arg(persian.toString(number), persian.toString(pages)));
    };

    int onPage = 1;
    drawFrame(1);
    qint64 done = 0;
    for (const Placed& p : placed) {
        if (p.page != onPage) {
            if (!pdf.newPage())
                throw platform::Error(QStringLiteral("the directory could not be written"));
            onPage = p.page;
            drawFrame(onPage);
        }
        const Row& row = rows[p.row];
        if (p.heading) {
            painter.setFont(heading);
            painter.drawText(QRectF(page.left(), p.top, page.width() - gap, p.height), row.heading,
                             cellOption(row.heading, Qt::AlignBottom));
            painter.setPen(QPen(Qt::gray, 2));
            painter.drawLine(QPointF(page.left(), p.top + p.height), QPointF(page.right(), p.top + p.height));
            painter.setPen(QPen(Qt::black));
            continue;
        }
        painter.setFont(body);
        const QString texts[4] = {row.family, row.name, row.num, row.add};
        for (int c = 0; c < 4; ++c)
            painter.drawText(cellRect(c, p.top + gap / 2, p.height - gap / 2), texts[c], cellOption(texts[c]));
        ++done;
        if (options.progress && (done & 255) == 0)
            options.progress(done, qint64(rows.size()));
    }
    if (!painter.end())
        throw platform::Error(QStringLiteral("the directory could not be written"));
    if (options.progress)
        options.progress(qint64(rows.size()), qint64(rows.size()));
    return qint64(rows.size());
}

} // namespace phonebook::contacts
