#pragma once

#include <QString>

// CLDR plural categories of whole counts for the six catalogue languages.
namespace PluralRules
{

enum class Category { Zero, One, Two, Few, Many, Other };

Category categoryFor(const QString &languageCode, long long count);

// The form a plural message uses: exact 0/1/2 forms first, then the language's
// category, then "other". `hasForm` tells which forms the message carries.
QString formFor(const QString &languageCode, long long count, bool hasZero, bool hasOne, bool hasTwo, bool hasFew,
                bool hasMany);

QString categoryName(Category category);

} // namespace PluralRules
