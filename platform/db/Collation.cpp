#include "platform/db/Collation.h"

#include <QByteArray>
#include <QUtf8StringView>

#include <sqlite3.h>

#include <QHash>

#include <array>
#include <utility>

namespace platform::db {
namespace {

constexpr char16_t kPersianYeh = 0x06CC;
constexpr char16_t kKeheh = 0x06A9;
constexpr char16_t kRemoved = 0; // marks a character that folding drops
constexpr char16_t kPersianZero = 0x06F0;
constexpr char16_t kArabicIndicZero = 0x0660;

// Every character that folds, with what it folds to. Kept as one table so the
// C++ and the SQL form cannot drift apart.
const std::array<std::pair<char16_t, char16_t>, 25>& foldTable()
{
    static const std::array<std::pair<char16_t, char16_t>, 25> table = [] {
        std::array<std::pair<char16_t, char16_t>, 25> t{};
        std::size_t i = 0;
        t[i++] = {0x064A, kPersianYeh}; // Arabic Yeh
        t[i++] = {0x0649, kPersianYeh}; // Alef Maksura
        t[i++] = {0x0643, kKeheh};      // Arabic Kaf
        t[i++] = {0x200C, kRemoved};    // zero-width non-joiner
        t[i++] = {0x0640, kRemoved};    // tatweel
        for (char16_t d = 0; d < 10; ++d) {
            t[i++] = {char16_t(kPersianZero + d), char16_t(u'0' + d)};
            t[i++] = {char16_t(kArabicIndicZero + d), char16_t(u'0' + d)};
        }
        return t;
    }();
    return table;
}

} // namespace

QString foldForComparison(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        char16_t mapped = u;
        // Only the table removes: U+0000 marks removal there, but a NUL of the
        // text itself stays, as it does in the SQL form.
        bool removed = false;
        if (u >= 0x0640) { // every folding character lies at or above tatweel
            for (const auto& [from, to] : foldTable()) {
                if (from == u) {
                    mapped = to;
                    removed = to == kRemoved;
                    break;
                }
            }
        }
        if (!removed)
            out.append(QChar(mapped));
    }
    return out;
}

int localDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= kPersianZero && u <= kPersianZero + 9)
        return u - kPersianZero;
    if (u >= kArabicIndicZero && u <= kArabicIndicZero + 9)
        return u - kArabicIndicZero;
    return -1;
}

std::string foldedSqlExpression(const QString& operand)
{
    // Every search needs it, and building it costs more than the search
    // itself once its statement is prepared: keep the few there are (one per
    // searched field), and no more than a few dozen whatever happens.
    thread_local QHash<QString, std::string> built;
    if (const auto found = built.constFind(operand); found != built.constEnd())
        return *found;
    QString expr = operand;
    for (const auto& [from, to] : foldTable()) {
        const QString target = to == kRemoved ? QStringLiteral("''")
                                              : QStringLiteral("char(%1)").arg(int(to));
        expr = QStringLiteral("replace(%1,char(%2),%3)")
                   .arg(expr, QString::number(int(from)), target);
    }
    std::string sql = expr.toStdString();
    if (built.size() < 64)
        built.insert(operand, sql);
    return sql;
}

} // namespace platform::db

namespace platform::db {
namespace {

void foldedStarts(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    const auto* prefix = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int prefixSize = sqlite3_value_bytes(argv[1]);
    if (!bytes || !prefix) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const QByteArrayView view(bytes, size);
    if (!QUtf8StringView(view).isValidUtf8()) {
        sqlite3_result_int(context, -1);
        return;
    }
    const QByteArray folded = foldForComparison(QString::fromUtf8(view)).toUtf8();
    sqlite3_result_int(context, folded.startsWith(QByteArrayView(prefix, prefixSize)) ? 1 : 0);
}

} // namespace

int registerFoldedStarts(sqlite3* db)
{
    // Direct only: a trigger or view in the file cannot call it.
    return sqlite3_create_function_v2(db, kFoldedStarts, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                      nullptr, foldedStarts, nullptr, nullptr, nullptr);
}

} // namespace platform::db
