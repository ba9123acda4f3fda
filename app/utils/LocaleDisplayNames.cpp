/*
 * Turns a locale code such as "pt_BR" into "Portuguese (Brazil)" through two fixed tables, one for
 * languages and one for regions. displayName unifies the separator, splits the code, puts each
 * part in the letter case its table is keyed by and looks the parts up separately, so a known
 * language and a known region combine without an entry for the pair. A part missing from its table
 * stands for itself in the result. The tables are private to this file, built on first use and
 * only read afterwards.
 */
#include "LocaleDisplayNames.h"

#include <QHash>
#include <QStringList>

namespace LocaleDisplayNames
{

namespace
{

using Table = QHash<QString, QString>;

// English names by lower-case ISO 639-1 code (and "fil").
const Table &languages()
{
    // Keys must stay lower case, because displayName lower-cases the language before the lookup
    // and QHash compares case-sensitively; an entry keyed "DE" would never be found. If a key were
    // listed twice, the later name would win.
    static const Table table{
        {u"af"_qs, u"Afrikaans"_qs},
        {u"am"_qs, u"Amharic"_qs},
        {u"ar"_qs, u"Arabic"_qs},
        {u"az"_qs, u"Azerbaijani"_qs},
        {u"bg"_qs, u"Bulgarian"_qs},
        {u"bn"_qs, u"Bengali"_qs},
        {u"bs"_qs, u"Bosnian"_qs},
        {u"ca"_qs, u"Catalan"_qs},
        {u"cs"_qs, u"Czech"_qs},
        {u"cy"_qs, u"Welsh"_qs},
        {u"da"_qs, u"Danish"_qs},
        {u"de"_qs, u"German"_qs},
        {u"el"_qs, u"Greek"_qs},
        {u"en"_qs, u"English"_qs},
        {u"es"_qs, u"Spanish"_qs},
        {u"et"_qs, u"Estonian"_qs},
        {u"eu"_qs, u"Basque"_qs},
        {u"fa"_qs, u"Persian"_qs},
        {u"fi"_qs, u"Finnish"_qs},
        {u"fil"_qs, u"Filipino"_qs},
        {u"fr"_qs, u"French"_qs},
        {u"ga"_qs, u"Irish"_qs},
        {u"gl"_qs, u"Galician"_qs},
        {u"gu"_qs, u"Gujarati"_qs},
        {u"he"_qs, u"Hebrew"_qs},
        {u"hi"_qs, u"Hindi"_qs},
        {u"hr"_qs, u"Croatian"_qs},
        {u"hu"_qs, u"Hungarian"_qs},
        {u"hy"_qs, u"Armenian"_qs},
        {u"id"_qs, u"Indonesian"_qs},
        {u"is"_qs, u"Icelandic"_qs},
        {u"it"_qs, u"Italian"_qs},
        {u"ja"_qs, u"Japanese"_qs},
        {u"jv"_qs, u"Javanese"_qs},
        {u"ka"_qs, u"Georgian"_qs},
        {u"kk"_qs, u"Kazakh"_qs},
        {u"km"_qs, u"Khmer"_qs},
        {u"kn"_qs, u"Kannada"_qs},
        {u"ko"_qs, u"Korean"_qs},
        {u"lo"_qs, u"Lao"_qs},
        {u"lt"_qs, u"Lithuanian"_qs},
        {u"lv"_qs, u"Latvian"_qs},
        {u"mk"_qs, u"Macedonian"_qs},
        {u"ml"_qs, u"Malayalam"_qs},
        {u"mn"_qs, u"Mongolian"_qs},
        {u"mr"_qs, u"Marathi"_qs},
        {u"ms"_qs, u"Malay"_qs},
        {u"my"_qs, u"Burmese"_qs},
        {u"nb"_qs, u"Norwegian Bokmål"_qs},
        {u"ne"_qs, u"Nepali"_qs},
        {u"nl"_qs, u"Dutch"_qs},
        {u"nn"_qs, u"Norwegian Nynorsk"_qs},
        {u"no"_qs, u"Norwegian"_qs},
        {u"pa"_qs, u"Punjabi"_qs},
        {u"pl"_qs, u"Polish"_qs},
        {u"pt"_qs, u"Portuguese"_qs},
        {u"ro"_qs, u"Romanian"_qs},
        {u"ru"_qs, u"Russian"_qs},
        {u"si"_qs, u"Sinhala"_qs},
        {u"sk"_qs, u"Slovak"_qs},
        {u"sl"_qs, u"Slovenian"_qs},
        {u"sq"_qs, u"Albanian"_qs},
        {u"sr"_qs, u"Serbian"_qs},
        {u"su"_qs, u"Sundanese"_qs},
        {u"sv"_qs, u"Swedish"_qs},
        {u"sw"_qs, u"Swahili"_qs},
        {u"ta"_qs, u"Tamil"_qs},
        {u"te"_qs, u"Telugu"_qs},
        {u"th"_qs, u"Thai"_qs},
        {u"tr"_qs, u"Turkish"_qs},
        {u"uk"_qs, u"Ukrainian"_qs},
        {u"ur"_qs, u"Urdu"_qs},
        {u"uz"_qs, u"Uzbek"_qs},
        {u"vi"_qs, u"Vietnamese"_qs},
        {u"zh"_qs, u"Chinese (Simplified)"_qs},
        {u"zu"_qs, u"Zulu"_qs},
    };
    // The static table lives until the program ends, so handing out a reference is valid and
    // spares a copy on each lookup.
    return table;
}

// Short English names by upper-case ISO 3166-1 alpha-2 code.
const Table &regions()
{
    // Keys must stay upper case to match the region as displayName prepares it. The names end up
    // inside parentheses after the language, which is where short forms such as "UK" and "UAE"
    // appear. A region need not be listed to be usable: "fr-LU" has no entry here and comes out as
    // "French (LU)".
    static const Table table{
        {u"AE"_qs, u"UAE"_qs},
        {u"AR"_qs, u"Argentina"_qs},
        {u"AT"_qs, u"Austria"_qs},
        {u"AU"_qs, u"Australia"_qs},
        {u"BD"_qs, u"Bangladesh"_qs},
        {u"BE"_qs, u"Belgium"_qs},
        {u"BH"_qs, u"Bahrain"_qs},
        {u"BO"_qs, u"Bolivia"_qs},
        {u"BR"_qs, u"Brazil"_qs},
        {u"CA"_qs, u"Canada"_qs},
        {u"CH"_qs, u"Switzerland"_qs},
        {u"CL"_qs, u"Chile"_qs},
        {u"CN"_qs, u"China"_qs},
        {u"CO"_qs, u"Colombia"_qs},
        {u"CR"_qs, u"Costa Rica"_qs},
        {u"CU"_qs, u"Cuba"_qs},
        {u"CZ"_qs, u"Czech Republic"_qs},
        {u"DE"_qs, u"Germany"_qs},
        {u"DK"_qs, u"Denmark"_qs},
        {u"DO"_qs, u"Dominican Republic"_qs},
        {u"DZ"_qs, u"Algeria"_qs},
        {u"EC"_qs, u"Ecuador"_qs},
        {u"EG"_qs, u"Egypt"_qs},
        {u"ES"_qs, u"Spain"_qs},
        {u"FI"_qs, u"Finland"_qs},
        {u"FR"_qs, u"France"_qs},
        {u"GB"_qs, u"UK"_qs},
        {u"GH"_qs, u"Ghana"_qs},
        {u"GR"_qs, u"Greece"_qs},
        {u"GT"_qs, u"Guatemala"_qs},
        {u"HK"_qs, u"Hong Kong"_qs},
        {u"HN"_qs, u"Honduras"_qs},
        {u"HR"_qs, u"Croatia"_qs},
        {u"HU"_qs, u"Hungary"_qs},
        {u"ID"_qs, u"Indonesia"_qs},
        {u"IE"_qs, u"Ireland"_qs},
        {u"IL"_qs, u"Israel"_qs},
        {u"IN"_qs, u"India"_qs},
        {u"IQ"_qs, u"Iraq"_qs},
        {u"IR"_qs, u"Iran"_qs},
        {u"IS"_qs, u"Iceland"_qs},
        {u"IT"_qs, u"Italy"_qs},
        {u"JO"_qs, u"Jordan"_qs},
        {u"JP"_qs, u"Japan"_qs},
        {u"KE"_qs, u"Kenya"_qs},
        {u"KR"_qs, u"Korea"_qs},
        {u"KW"_qs, u"Kuwait"_qs},
        {u"LB"_qs, u"Lebanon"_qs},
        {u"LT"_qs, u"Lithuania"_qs},
        {u"LV"_qs, u"Latvia"_qs},
        {u"LY"_qs, u"Libya"_qs},
        {u"MA"_qs, u"Morocco"_qs},
        {u"MX"_qs, u"Mexico"_qs},
        {u"MY"_qs, u"Malaysia"_qs},
        {u"NG"_qs, u"Nigeria"_qs},
        {u"NI"_qs, u"Nicaragua"_qs},
        {u"NL"_qs, u"Netherlands"_qs},
        {u"NO"_qs, u"Norway"_qs},
        {u"NZ"_qs, u"New Zealand"_qs},
        {u"OM"_qs, u"Oman"_qs},
        {u"PA"_qs, u"Panama"_qs},
        {u"PE"_qs, u"Peru"_qs},
        {u"PH"_qs, u"Philippines"_qs},
        {u"PK"_qs, u"Pakistan"_qs},
        {u"PL"_qs, u"Poland"_qs},
        {u"PR"_qs, u"Puerto Rico"_qs},
        {u"PT"_qs, u"Portugal"_qs},
        {u"PY"_qs, u"Paraguay"_qs},
        {u"QA"_qs, u"Qatar"_qs},
        {u"RO"_qs, u"Romania"_qs},
        {u"RS"_qs, u"Serbia"_qs},
        {u"RU"_qs, u"Russia"_qs},
        {u"SA"_qs, u"Saudi Arabia"_qs},
        {u"SD"_qs, u"Sudan"_qs},
        {u"SE"_qs, u"Sweden"_qs},
        {u"SG"_qs, u"Singapore"_qs},
        {u"SI"_qs, u"Slovenia"_qs},
        {u"SK"_qs, u"Slovakia"_qs},
        {u"SV"_qs, u"El Salvador"_qs},
        {u"SY"_qs, u"Syria"_qs},
        {u"TH"_qs, u"Thailand"_qs},
        {u"TN"_qs, u"Tunisia"_qs},
        {u"TR"_qs, u"Turkey"_qs},
        {u"TW"_qs, u"Taiwan"_qs},
        {u"TZ"_qs, u"Tanzania"_qs},
        {u"UA"_qs, u"Ukraine"_qs},
        {u"US"_qs, u"US"_qs},
        {u"UY"_qs, u"Uruguay"_qs},
        {u"VE"_qs, u"Venezuela"_qs},
        {u"VN"_qs, u"Vietnam"_qs},
        {u"YE"_qs, u"Yemen"_qs},
        {u"ZA"_qs, u"South Africa"_qs},
    };
    return table;
}

} // namespace

// Works for any input without reporting failure: an empty code gives an empty string, and an
// unknown one gives its own parts back, with their letter case normalised.
QString displayName(const QString &localeCode)
{
    QString code = localeCode;
    // Both "es_MX" and "es-MX" are accepted; after this step only the hyphen has to be handled.
    code.replace(u'_', u'-');
    // split keeps empty parts, so even an empty code yields one element and first() below is
    // always valid.
    const QStringList parts = code.split(u'-');
    const QString language = parts.first().toLower();
    // The second argument is the fallback for a missing key. It is the lower-cased part and not
    // the caller's spelling, so "XX" comes back as "xx".
    const QString languageName = languages().value(language, language);
    // A code with no region ends here without parentheses, so "de" gives "German". This also
    // guarantees that parts.at(1) exists below.
    if (parts.size() == 1) return languageName;
    // Only the second part is read as the region ("zh-Hans-CN" gives HANS).
    const QString region = parts.at(1).toUpper();
    // For "es-mx" the language part finds "Spanish" and the upper-cased "MX" finds "Mexico",
    // giving "Spanish (Mexico)". A numeric region passes through unchanged: "es-419" gives
    // "Spanish (419)".
    return languageName + QStringLiteral(" (") + regions().value(region, region) + QLatin1Char(')');
}

} // namespace LocaleDisplayNames
