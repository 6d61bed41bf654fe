// phonebook-bench-gen DIR COUNT [SEED]: makes DIR/bank.db holding COUNT
// realistic phone-book entries, the same ones for the same COUNT and SEED.
//
// Three entries in four are Persian, the rest Latin. Names, families and
// cities follow a Zipf law, as they do in a real address book: a few families
// are very common, most are rare. One Persian entry in seven was typed on an
// Arabic keyboard (Arabic Yeh and Kaf), the variants searches must fold.
// Numbers are digit strings: mobiles and landlines with area codes.
//
// The file is made by the program's own format code (createTableFile), so it
// carries the search indexes; the entries go in through one transaction of
// prepared inserts with the indexes live, as a file grown by saves would have
// them.

#include "platform/Error.h"
#include "data/PhoneBookFile.h"

#include <QDir>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// The order is the frequency order: main draws an index under a Zipf law of exponent 0.8 and this
// list is not shuffled, so earlier names come up more often.
const std::vector<std::string> kPersianFirst = {
    "محمد", "علی", "حسین", "رضا", "مهدی", "امیر", "حسن", "مصطفی", "سعید", "احمد", "جواد", "مجید",
    "حمید", "مرتضی", "ابراهیم", "یوسف", "داوود", "بهرام", "کامران", "فرهاد", "کیوان", "بابک", "آرش",
    "سیاوش", "پویا", "نیما", "سینا", "پیمان", "فرشید", "شهرام", "اکبر", "یعقوب", "کاظم", "ناصر",
    "منصور", "مسعود", "محسن", "هادی", "وحید", "امید", "بهزاد", "کوروش", "داریوش", "مازیار", "رامین",
    "مریم", "فاطمه", "زهرا", "زینب", "معصومه", "سارا", "نرگس", "لیلا", "مینا", "شیرین", "پریسا",
    "نازنین", "الهام", "سمیرا", "مهسا", "نگار", "الناز", "فرزانه", "ساناز", "مهناز", "طاهره", "کبری",
    "صدیقه", "اعظم", "ژاله", "آزاده", "هانیه", "یاسمن", "ترانه", "رویا", "کیمیا", "نیلوفر", "سپیده",
    "شبنم", "مژگان", "پروین", "فریبا", "منیژه", "گلناز", "بهاره", "عاطفه", "ملیکا", "محمدرضا",
    "علیرضا", "امیرحسین", "محمدعلی", "سیدمهدی", "فاطمه‌سادات", "زهراسادات",
};

const std::vector<std::string> kLatinFirst = {
    "James", "Mary", "John", "Patricia", "Robert", "Jennifer", "Michael", "Linda", "William",
    "Elizabeth", "David", "Barbara", "Richard", "Susan", "Joseph", "Jessica", "Thomas", "Sarah",
    "Charles", "Karen", "Daniel", "Nancy", "Matthew", "Lisa", "Anthony", "Betty", "Mark", "Sandra",
    "Paul", "Ashley", "Steven", "Emily", "Andrew", "Donna", "Kenneth", "Michelle", "George", "Carol",
    "Peter", "Anna", "Hans", "Ingrid", "Pierre", "Claire", "Marco", "Giulia", "Jan", "Eva", "Ali",
    "Reza", "Sara", "Maryam", "Dariush", "Shirin", "Kian", "Leila", "Omid", "Nasrin",
};

// Stems of Persian family names; suffixes and prefixes below make the rest.
const std::vector<std::string> kPersianStems = {
    "محمد", "حسین", "احمد", "رضا", "کریم", "موسو", "جعفر", "صادق", "رحیم", "هاشم", "قاسم", "نور",
    "کاظم", "اکبر", "عباس", "حیدر", "ابراهیم", "سلطان", "یوسف", "مراد", "اسد", "شریف", "کرم", "طاهر",
    "نجف", "زارع", "فرهاد", "قربان", "سعید", "امیر", "ملک", "عزیز", "بهرام", "مختار", "خسرو", "نصیر",
    "منصور", "باقر", "رستم", "جلال", "توکل", "تهران", "شیراز", "اصفهان", "تبریز", "کرمان", "یزد",
    "رشت", "قزوین", "خراسان", "کاشان", "همدان", "مشهد", "نیک", "پاک", "دوست", "مهر", "کیان", "آذر",
    "بهار", "شجاع", "فتح", "نظر", "کامران", "رحمان", "غفار", "جمال", "کمال", "صالح", "حکیم", "شاه",
    "زند", "افشار", "بختیار", "لر", "کرد", "گیلان", "مازندران", "سبز", "آقا", "نادر", "فرخ",
    "اسماعیل", "یعقوب", "داوود", "سلیمان", "موسی", "عیس", "هادی", "مهد", "تق", "نق", "کیا", "روشن",
};

// Some endings begin with a zero-width non-joiner or a space, so one name occurs in joined,
// half-spaced and spaced forms. An ending listed more than once yields equal strings, which
// makeVocabulary folds into one.
const std::vector<std::string> kPersianSuffixes = {
    "ی", "ی", "ی", "ی", "ی", "زاده", "‌زاده", " زاده", "پور", "ی‌پور", "نیا", "ی‌نیا", "فر", "ی‌فر",
    "یان", "ی‌نژاد", "نژاد", "ی‌راد", "ی‌مقدم", "ی‌کیا", "ی‌آذر", "ی‌نسب", "لو", "خانی", "ی‌فرد",
    "ی‌زاده", "ی‌منش", "ی‌اصل", "ی‌تبار", "ی‌شاد",
};

// An empty prefix has to stand first: makeVocabulary takes it only while its list is still empty,
// and without it no family would be a bare stem and suffix.
const std::vector<std::string> kPersianPrefixes = {"", "", "", "", "میر", "حاج", "سید", "ملا", "آقا"};

const std::vector<std::string> kLatinStems = {
    "Smith", "Johnson", "Brown", "Taylor", "Miller", "Wilson", "Moore", "Anderson", "Thomas", "Jackson",
    "White", "Harris", "Martin", "Thompson", "Garcia", "Martinez", "Robinson", "Clark", "Lewis", "Lee",
    "Walker", "Hall", "Allen", "Young", "King", "Wright", "Scott", "Green", "Baker", "Adams", "Nelson",
    "Hill", "Campbell", "Mitchell", "Roberts", "Carter", "Phillips", "Evans", "Turner", "Parker",
    "Collins", "Edwards", "Stewart", "Morris", "Murphy", "Cook", "Rogers", "Morgan", "Cooper",
    "Peterson", "Reed", "Bailey", "Bell", "Kelly", "Howard", "Ward", "Cox", "Richardson", "Wood",
    "Watson", "Brooks", "Bennett", "Gray", "Hughes", "Price", "Sanders", "Myers", "Long", "Ross",
    "Foster", "Mohammadi", "Hosseini", "Ahmadi", "Rezaei", "Karimi", "Mousavi", "Jafari", "Sadeghi",
    "Rahimi", "Hashemi", "Tehrani", "Shirazi", "Esfahani", "Tabrizi", "Muller", "Schmidt", "Schneider",
    "Fischer", "Weber", "Rossi", "Russo", "Bianchi", "Dubois", "Laurent", "Janssen", "Novak",
};

const std::vector<std::string> kLatinPrefixes = {"", "", "", "", "", "", "Mc", "Mac", "O'", "Van ", "De "};

// Ranked by position, with exponent 1.1, so the first city is drawn about 2.1 times as often as
// the second.
const std::vector<std::string> kPersianCities = {
    "تهران", "مشهد", "اصفهان", "کرج", "شیراز", "تبریز", "قم", "اهواز", "کرمانشاه", "ارومیه", "رشت",
    "زاهدان", "همدان", "کرمان", "یزد", "اردبیل", "بندرعباس", "اراک", "زنجان", "سنندج", "قزوین",
    "خرم‌آباد", "گرگان", "ساری", "کاشان", "بابل", "آمل", "بوشهر", "بیرجند", "سمنان",
};

const std::vector<std::string> kPersianStreets = {
    "ولیعصر", "انقلاب", "آزادی", "شریعتی", "فردوسی", "حافظ", "سعدی", "جمهوری", "پاسداران", "نیاوران",
    "امام خمینی", "طالقانی", "مطهری", "بهشتی", "کارگر", "جمالزاده", "ستارخان", "دماوند", "پیروزی",
    "نواب", "کریمخان زند", "مولوی", "خیام", "باهنر", "چمران", "گلستان", "بهار", "لاله", "نرگس",
    "شقایق", "یاس", "ارغوان", "صنوبر", "سرو", "کاج", "اقاقیا",
};

const std::vector<std::string> kLatinCities = {
    "London", "Berlin", "Paris", "Toronto", "Hamburg", "Vienna", "Stockholm", "Amsterdam", "Rome",
    "Madrid", "New York", "Los Angeles", "Sydney", "Dubai", "Istanbul", "Zurich",
};

const std::vector<std::string> kLatinStreets = {
    "Main", "High", "Church", "Park", "Station", "Victoria", "Green", "Mill", "King", "Queen",
    "Elm", "Oak", "Maple", "Cedar", "Lake", "Hill", "River", "Garden", "Bridge", "North",
};

const std::vector<std::string> kLatinStreetKinds = {"Street", "Road", "Avenue", "Lane", "Way", "Close"};

// Kept without the leading zero, which main puts in front: that zero, two digits from here and
// eight drawn ones make a landline of eleven digits.
const std::vector<std::string> kAreaCodes = {"21", "31", "41", "51", "71", "11", "13", "17", "24", "26",
                                             "28", "34", "35", "38", "44", "45", "61", "74", "76", "81"};

// Ranks drawn under a Zipf law of exponent `s`: rank r weighs 1/(r+1)^s.
class Zipf {
public:
    // Builds the running sums of the weights, scaled to end at 1. For n = 3 and s = 1 the sums 1,
    // 1.5 and 1.833 become 0.545, 0.818 and 1. n must be at least 1, because a draw uses size() -
    // 1.
    Zipf(std::size_t n, double s)
    {
        cdf_.reserve(n);
        double sum = 0;
        for (std::size_t r = 0; r < n; ++r) {
            sum += 1.0 / std::pow(double(r + 1), s);
            cdf_.push_back(sum);
        }
        for (double& c : cdf_)
            c /= sum;
    }
    // Inverts the running sums: the rank is the first whose sum lies above a uniform u. With sums
    // 0.545, 0.818 and 1, u = 0.6 gives rank 1. The search is binary, so a draw stays cheap over a
    // long family list.
    template <class Rng>
    std::size_t operator()(Rng& rng) const
    {
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        const auto at = std::upper_bound(cdf_.begin(), cdf_.end(), u);
        // A u that rounds up to 1.0 finds no larger sum and would index one past the end; the cap
        // turns it into the last rank.
        return std::min<std::size_t>(std::size_t(at - cdf_.begin()), cdf_.size() - 1);
    }

private:
    std::vector<double> cdf_;
};

template <class Rng>
void shuffle(std::vector<std::string>& v, Rng& rng)
{
    std::shuffle(v.begin(), v.end(), rng);
}

// Rewrites Persian Yeh and Keheh as the Arabic letters an Arabic keyboard types.
std::string arabicKeyboard(const std::string& text)
{
    // Each of the four letters takes two bytes in UTF-8, so the text keeps its length. Searching
    // by bytes works because a whole UTF-8 letter cannot match inside another.
    static const std::string persianYeh = "ی", arabicYeh = "ي", keheh = "ک", arabicKaf = "ك";
    std::string out = text;
    for (const auto& [from, to] : {std::pair{persianYeh, arabicYeh}, std::pair{keheh, arabicKaf}}) {
        for (std::size_t at = 0; (at = out.find(from, at)) != std::string::npos; at += to.size())
            out.replace(at, from.size(), to);
    }
    return out;
}

struct Vocabulary {
    std::vector<std::string> persianFamilies, latinFamilies;
};

// Builds the distinct families, then shuffles them, so that a position in either list is the rank
// the Zipf draws use. The shuffles consume random numbers, so a change to the stems, prefixes or
// suffixes can alter the entries drawn afterwards too.
template <class Rng>
Vocabulary makeVocabulary(Rng& rng)
{
    Vocabulary v;
    for (const auto& prefix : kPersianPrefixes) {
        if (prefix.empty() && !v.persianFamilies.empty())
            continue; // the empty prefix is listed several times only to weigh it
        for (const auto& stem : kPersianStems)
            for (const auto& suffix : kPersianSuffixes)
                v.persianFamilies.push_back(prefix + stem + suffix);
    }
    // std::unique drops only equal neighbours, so the list is sorted first. A duplicate left in
    // would hold two ranks and be drawn more often.
    std::sort(v.persianFamilies.begin(), v.persianFamilies.end());
    v.persianFamilies.erase(std::unique(v.persianFamilies.begin(), v.persianFamilies.end()),
                            v.persianFamilies.end());
    for (const auto& prefix : kLatinPrefixes) {
        if (prefix.empty() && !v.latinFamilies.empty())
            continue;
        for (const auto& stem : kLatinStems)
            v.latinFamilies.push_back(prefix + stem);
    }
    // Double-barrelled names: the second half lies j places after the first, wrapping at the end
    // of the list. With i = 1 and j = 3, stem 1 is joined to stem 4, giving Johnson-Miller.
    for (std::size_t i = 0; i < kLatinStems.size(); ++i)
        for (std::size_t j = 0; j < kLatinStems.size(); j += 3)
            if (i != j)
                v.latinFamilies.push_back(kLatinStems[i] + "-" + kLatinStems[(j + i) % kLatinStems.size()]);
    std::sort(v.latinFamilies.begin(), v.latinFamilies.end());
    v.latinFamilies.erase(std::unique(v.latinFamilies.begin(), v.latinFamilies.end()), v.latinFamilies.end());
    // Which family is common is a matter of chance, not of the alphabet.
    shuffle(v.persianFamilies, rng);
    shuffle(v.latinFamilies, rng);
    return v;
}

// Draws digit by digit and keeps the result as text, so leading zeros survive: 0, 4, 7 gives 047,
// not 47.
template <class Rng>
std::string digits(Rng& rng, int count)
{
    std::string s;
    std::uniform_int_distribution<int> d(0, 9);
    for (int i = 0; i < count; ++i)
        s.push_back(char('0' + d(rng)));
    return s;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "phonebook-bench-gen: %s\n", message.c_str());
    return 1;
}

// Takes DONE and ROW as success along with OK, so it fits sqlite3_step as well as the other calls.
// A failure ends the process at once and leaves an open transaction uncommitted.
void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "phonebook-bench-gen: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void exec(sqlite3* db, const char* sql)
{
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
        return fail("usage: phonebook-bench-gen DIR COUNT [SEED]");
    const long long count = std::atoll(argv[2]);
    if (count < 0)
        return fail("COUNT must be zero or more");
    const unsigned long long seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 20240601ULL;
    const QString path = QDir(QString::fromLocal8Bit(argv[1])).absoluteFilePath(QStringLiteral("bank.db"));
    const auto started = std::chrono::steady_clock::now();

    try {
        phonebook::createTableFile(path);
    } catch (const platform::Error& e) {
        return fail(e.message().toStdString());
    }

    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new empty database lacking
    // the table and its indexes.
    check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
    // Only while filling: a file that is being made needs no crash safety, and
    // a large cache keeps the three indexes in memory while they grow.
    exec(db, "PRAGMA journal_mode = DELETE");
    exec(db, "PRAGMA synchronous = OFF");
    // A negative size counts KiB, not pages: 524288 KiB is 512 MiB.
    exec(db, "PRAGMA cache_size = -524288");

    // The one source of chance for vocabulary and entries, so adding, removing or moving a draw
    // changes what follows. The algorithms of the standard distributions and of std::shuffle are
    // left to the library, and the order of operands in a + chain to the compiler, so compare
    // files by seed only between like builds.
    std::mt19937_64 rng(seed);
    const Vocabulary vocab = makeVocabulary(rng);
    // Sized from the finished lists, since a rank is used as an index into them. With exponent 1.0
    // the top family comes up about twice as often as the second.
    const Zipf persianFamily(vocab.persianFamilies.size(), 1.0), latinFamily(vocab.latinFamilies.size(), 1.0);
    const Zipf persianFirst(kPersianFirst.size(), 0.8), latinFirst(kLatinFirst.size(), 0.8);
    const Zipf persianCity(kPersianCities.size(), 1.1), latinCity(kLatinCities.size(), 1.1);
    // Both ends are included, so a test such as percent(rng) < 75 holds for 75 of the 100 values.
    std::uniform_int_distribution<int> percent(0, 99);
    auto pick = [&](const std::vector<std::string>& list) {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(rng)];
    };
    auto number = [&](int from, int to) { return std::to_string(std::uniform_int_distribution<int>(from, to)(rng)); };

    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, R"(INSERT INTO bank (num, name, family, "add") VALUES (?, ?, ?, ?))", -1,
                             &insert, nullptr),
          db, "prepare");
    // One transaction for the whole run; otherwise each insert would commit by itself, with a
    // journal of its own.
    exec(db, "BEGIN");
    std::string num, name, family, address;
    for (long long i = 0; i < count; ++i) {
        if (percent(rng) < 75) {
            name = kPersianFirst[persianFirst(rng)];
            family = vocab.persianFamilies[persianFamily(rng)];
            address = kPersianCities[persianCity(rng)] + "، خیابان " + pick(kPersianStreets);
            if (percent(rng) < 60)
                address += "، کوچه " + (percent(rng) < 50 ? number(1, 40) : pick(kPersianStreets));
            address += "، پلاک " + number(1, 250);
            if (percent(rng) < 30)
                address += "، واحد " + number(1, 24);
            // Both kinds have eleven digits. A mobile is 09, two digits from 10 to 39 and seven
            // drawn ones: a roll of 64 gives 64 % 30 = 4, so the number starts 0914. About 35 in
            // 100 are landlines.
            num = percent(rng) < 65 ? "09" + std::to_string(10 + percent(rng) % 30) + digits(rng, 7)
                                    : "0" + pick(kAreaCodes) + digits(rng, 8);
            // One roll decides for the three text fields together, so an entry is not left half
            // converted.
            if (percent(rng) < 14) {
                name = arabicKeyboard(name);
                family = arabicKeyboard(family);
                address = arabicKeyboard(address);
            }
        } else {
            name = kLatinFirst[latinFirst(rng)];
            family = vocab.latinFamilies[latinFamily(rng)];
            address = number(1, 300) + " " + pick(kLatinStreets) + " " + pick(kLatinStreetKinds) + ", " +
                      kLatinCities[latinCity(rng)];
            // Ten digits follow either prefix, so these numbers are 14 or 13 digits long.
            num = (percent(rng) < 50 ? "0044" : "001") + digits(rng, 10);
        }
        // SQLITE_STATIC makes SQLite keep the pointers without copying, so the four strings must
        // stay unchanged until the row has been inserted. The next pass assigns them only after
        // the reset below. Lengths are in bytes, not letters.
        sqlite3_bind_text(insert, 1, num.data(), int(num.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, name.data(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, family.data(), int(family.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, address.data(), int(address.size()), SQLITE_STATIC);
        check(sqlite3_step(insert), db, "insert");
        // Without a reset the binds of the next pass would be refused as misuse. The old bindings
        // survive it and are then overwritten.
        sqlite3_reset(insert);
    }
    exec(db, "COMMIT");
    // Has to come before the close, which refuses with SQLITE_BUSY while a statement is alive.
    // After such a refusal the handle is still open, so check can read its message.
    sqlite3_finalize(insert);
    // Left with the rollback journal the table tool's create gives a file.
    check(sqlite3_close(db), db, "close");

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "phonebook-bench-gen: %lld entries in %s (%.1f s)\n", count, path.toUtf8().constData(),
                 seconds);
    return 0;
}
