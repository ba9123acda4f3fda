/*
 * Maps a language and a whole count to a plural category, and then to the name of a message form
 * that really exists. formFor tries the exact forms for 0, 1 and 2 first, asks categoryFor next,
 * and ends at "other" when the message lacks the form, so "other" is the one form each message
 * must carry.
 */
#include "utils/PluralRules.h"

#include <cstdlib>

namespace PluralRules
{

Category categoryFor(const QString &languageCode, long long count)
{
    // The sign is dropped, so -1 falls into the same category as 1.
    const long long i = std::llabs(count);
    // Keeps the language part alone: "en_US" and "en-US" both become "en".
    const QString lang = languageCode.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    if (lang == QLatin1String("en") || lang == QLatin1String("de")) {
        return i == 1 ? Category::One : Category::Other;
    }
    if (lang == QLatin1String("es")) {
        if (i == 1) return Category::One;
        // Whole millions: 2000000 is Many, 2000001 is Other. Zero is also divisible by a million,
        // hence the separate test.
        if (i != 0 && i % 1000000 == 0) return Category::Many;
        return Category::Other;
    }
    if (lang == QLatin1String("fr")) {
        if (i == 0 || i == 1) return Category::One;
        if (i % 1000000 == 0) return Category::Many;
        return Category::Other;
    }
    if (lang == QLatin1String("ru")) {
        const long long mod10 = i % 10;
        const long long mod100 = i % 100;
        // The last two digits guard the teens: 21 is One but 11 is Many, 22 is Few but 12 is Many.
        // Zero ends up as Many.
        if (mod10 == 1 && mod100 != 11) return Category::One;
        if (mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14)) return Category::Few;
        return Category::Many;
    }
    return Category::Other; // zh and anything else
}

QString categoryName(Category category)
{
    switch (category) {
    case Category::Zero:
        return QStringLiteral("zero");
    case Category::One:
        return QStringLiteral("one");
    case Category::Two:
        return QStringLiteral("two");
    case Category::Few:
        return QStringLiteral("few");
    case Category::Many:
        return QStringLiteral("many");
    case Category::Other:
        break;
    }
    return QStringLiteral("other");
}

QString formFor(const QString &languageCode, long long count, bool hasZero, bool hasOne, bool hasTwo, bool hasFew,
                bool hasMany)
{
    // These tests use the signed count and ignore the language. French 0 gives "zero" if the
    // message has that form; without it the category One leads to "one".
    if (count == 0 && hasZero) return QStringLiteral("zero");
    if (count == 1 && hasOne) return QStringLiteral("one");
    if (count == 2 && hasTwo) return QStringLiteral("two");
    switch (categoryFor(languageCode, count)) {
    case Category::Zero:
        return hasZero ? QStringLiteral("zero") : QStringLiteral("other");
    case Category::One:
        return hasOne ? QStringLiteral("one") : QStringLiteral("other");
    case Category::Two:
        if (hasTwo) return QStringLiteral("two");
        return hasFew ? QStringLiteral("few") : QStringLiteral("other");
    case Category::Few:
        return hasFew ? QStringLiteral("few") : QStringLiteral("other");
    case Category::Many:
        return hasMany ? QStringLiteral("many") : QStringLiteral("other");
    case Category::Other:
        break;
    }
    return QStringLiteral("other");
}

} // namespace PluralRules
