/*
 * Keeps the fixed table of transcription languages and answers lookups from that one list. Finding
 * a code, naming a language and searching all walk the rows returned by `all()`, so a language
 * added there appears in each of them. The mapping to the recogniser's code does not consult the
 * table and works on the string alone. Nothing changes once the table is built, so the methods can
 * be called in whatever order suits the caller.
 */
#include "services/transcription/WhisperLanguage.h"

// Returns a reference to the one shared table, not a copy. It stays valid until static objects are
// destroyed at program exit, so callers may hold on to it while the application runs.
const QList<WhisperLanguage> &WhisperLanguage::all()
{
    // Built on the first call, and exactly once even when several threads arrive together. Row
    // order is visible outside, because `search` returns its matches in this order. The codes are
    // compared exactly elsewhere, so a new row needs its code in lower case like the others, and
    // "auto" has to keep the spelling that `sherpaLanguageCode` tests for.
    static const QList<WhisperLanguage> rows = {
        {QStringLiteral("auto"), QStringLiteral("Auto-detect")},
        {QStringLiteral("af"), QStringLiteral("Afrikaans")},
        {QStringLiteral("sq"), QStringLiteral("Albanian")},
        {QStringLiteral("am"), QStringLiteral("Amharic")},
        {QStringLiteral("ar"), QStringLiteral("Arabic")},
        {QStringLiteral("hy"), QStringLiteral("Armenian")},
        {QStringLiteral("as"), QStringLiteral("Assamese")},
        {QStringLiteral("az"), QStringLiteral("Azerbaijani")},
        {QStringLiteral("ba"), QStringLiteral("Bashkir")},
        {QStringLiteral("eu"), QStringLiteral("Basque")},
        {QStringLiteral("be"), QStringLiteral("Belarusian")},
        {QStringLiteral("bn"), QStringLiteral("Bengali")},
        {QStringLiteral("bs"), QStringLiteral("Bosnian")},
        {QStringLiteral("br"), QStringLiteral("Breton")},
        {QStringLiteral("bg"), QStringLiteral("Bulgarian")},
        {QStringLiteral("my"), QStringLiteral("Burmese")},
        {QStringLiteral("ca"), QStringLiteral("Catalan")},
        {QStringLiteral("yue"), QStringLiteral("Cantonese")},
        {QStringLiteral("zh"), QStringLiteral("Chinese")},
        {QStringLiteral("hr"), QStringLiteral("Croatian")},
        {QStringLiteral("cs"), QStringLiteral("Czech")},
        {QStringLiteral("da"), QStringLiteral("Danish")},
        {QStringLiteral("nl"), QStringLiteral("Dutch")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("et"), QStringLiteral("Estonian")},
        {QStringLiteral("fo"), QStringLiteral("Faroese")},
        {QStringLiteral("fi"), QStringLiteral("Finnish")},
        {QStringLiteral("fr"), QStringLiteral("French")},
        {QStringLiteral("gl"), QStringLiteral("Galician")},
        {QStringLiteral("ka"), QStringLiteral("Georgian")},
        {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("el"), QStringLiteral("Greek")},
        {QStringLiteral("gu"), QStringLiteral("Gujarati")},
        {QStringLiteral("ht"), QStringLiteral("Haitian Creole")},
        {QStringLiteral("ha"), QStringLiteral("Hausa")},
        {QStringLiteral("haw"), QStringLiteral("Hawaiian")},
        {QStringLiteral("he"), QStringLiteral("Hebrew")},
        {QStringLiteral("hi"), QStringLiteral("Hindi")},
        {QStringLiteral("hu"), QStringLiteral("Hungarian")},
        {QStringLiteral("is"), QStringLiteral("Icelandic")},
        {QStringLiteral("id"), QStringLiteral("Indonesian")},
        {QStringLiteral("it"), QStringLiteral("Italian")},
        {QStringLiteral("ja"), QStringLiteral("Japanese")},
        {QStringLiteral("jw"), QStringLiteral("Javanese")},
        {QStringLiteral("kn"), QStringLiteral("Kannada")},
        {QStringLiteral("kk"), QStringLiteral("Kazakh")},
        {QStringLiteral("km"), QStringLiteral("Khmer")},
        {QStringLiteral("ko"), QStringLiteral("Korean")},
        {QStringLiteral("lo"), QStringLiteral("Lao")},
        {QStringLiteral("la"), QStringLiteral("Latin")},
        {QStringLiteral("lv"), QStringLiteral("Latvian")},
        {QStringLiteral("ln"), QStringLiteral("Lingala")},
        {QStringLiteral("lt"), QStringLiteral("Lithuanian")},
        {QStringLiteral("lb"), QStringLiteral("Luxembourgish")},
        {QStringLiteral("mk"), QStringLiteral("Macedonian")},
        {QStringLiteral("mg"), QStringLiteral("Malagasy")},
        {QStringLiteral("ms"), QStringLiteral("Malay")},
        {QStringLiteral("ml"), QStringLiteral("Malayalam")},
        {QStringLiteral("mt"), QStringLiteral("Maltese")},
        {QStringLiteral("mi"), QStringLiteral("Maori")},
        {QStringLiteral("mr"), QStringLiteral("Marathi")},
        {QStringLiteral("mn"), QStringLiteral("Mongolian")},
        {QStringLiteral("ne"), QStringLiteral("Nepali")},
        {QStringLiteral("no"), QStringLiteral("Norwegian")},
        {QStringLiteral("nn"), QStringLiteral("Nynorsk")},
        {QStringLiteral("oc"), QStringLiteral("Occitan")},
        {QStringLiteral("ps"), QStringLiteral("Pashto")},
        {QStringLiteral("fa"), QStringLiteral("Persian")},
        {QStringLiteral("pl"), QStringLiteral("Polish")},
        {QStringLiteral("pt"), QStringLiteral("Portuguese")},
        {QStringLiteral("pa"), QStringLiteral("Punjabi")},
        {QStringLiteral("ro"), QStringLiteral("Romanian")},
        {QStringLiteral("ru"), QStringLiteral("Russian")},
        {QStringLiteral("sa"), QStringLiteral("Sanskrit")},
        {QStringLiteral("sr"), QStringLiteral("Serbian")},
        {QStringLiteral("sn"), QStringLiteral("Shona")},
        {QStringLiteral("sd"), QStringLiteral("Sindhi")},
        {QStringLiteral("si"), QStringLiteral("Sinhala")},
        {QStringLiteral("sk"), QStringLiteral("Slovak")},
        {QStringLiteral("sl"), QStringLiteral("Slovenian")},
        {QStringLiteral("so"), QStringLiteral("Somali")},
        {QStringLiteral("es"), QStringLiteral("Spanish")},
        {QStringLiteral("su"), QStringLiteral("Sundanese")},
        {QStringLiteral("sw"), QStringLiteral("Swahili")},
        {QStringLiteral("sv"), QStringLiteral("Swedish")},
        {QStringLiteral("tl"), QStringLiteral("Tagalog")},
        {QStringLiteral("tg"), QStringLiteral("Tajik")},
        {QStringLiteral("ta"), QStringLiteral("Tamil")},
        {QStringLiteral("tt"), QStringLiteral("Tatar")},
        {QStringLiteral("te"), QStringLiteral("Telugu")},
        {QStringLiteral("th"), QStringLiteral("Thai")},
        {QStringLiteral("bo"), QStringLiteral("Tibetan")},
        {QStringLiteral("tr"), QStringLiteral("Turkish")},
        {QStringLiteral("tk"), QStringLiteral("Turkmen")},
        {QStringLiteral("uk"), QStringLiteral("Ukrainian")},
        {QStringLiteral("ur"), QStringLiteral("Urdu")},
        {QStringLiteral("uz"), QStringLiteral("Uzbek")},
        {QStringLiteral("vi"), QStringLiteral("Vietnamese")},
        {QStringLiteral("cy"), QStringLiteral("Welsh")},
        {QStringLiteral("yi"), QStringLiteral("Yiddish")},
        {QStringLiteral("yo"), QStringLiteral("Yoruba")},
    };
    return rows;
}

// Scans the table from the top for an exact, case-sensitive match: "en" finds English, while "EN"
// or " en" finds nothing. The result is a copy of the row, so changing it leaves the table alone.
std::optional<WhisperLanguage> WhisperLanguage::findByCode(const QString &code)
{
    for (const WhisperLanguage &row : all()) {
        // The first match ends the scan, so a second row with the same code would never be reached
        // here.
        if (row.code == code) return row;
    }
    // An unknown or empty code is an ordinary outcome, not an error; `displayName` relies on the
    // empty result to choose its fallback.
    return std::nullopt;
}

// Translates the stored choice into what the recogniser takes. Just the exact string "auto" is
// special; other codes pass through unchecked, even ones that are not in the table.
QString WhisperLanguage::sherpaLanguageCode(const QString &code)
{
    return code == QLatin1String("auto") ? QString() : code;
}

// Gives a label for a code even if the table does not know it, so the caller needs no check of its
// own.
QString WhisperLanguage::displayName(const QString &code)
{
    if (const std::optional<WhisperLanguage> row = findByCode(code)) return row->name;
    // With no row for "xx" the label becomes "XX". An empty code gives an empty label.
    return code.toUpper();
}

// Matches the query as a substring of the name or the code, lower-casing both sides first. "YUE"
// finds Cantonese through its code, although the name holds no such letters, and a single space
// finds Haitian Creole, the one name with a space in it.
QList<WhisperLanguage> WhisperLanguage::search(const QString &query)
{
    // Not trimmed: a space is part of what the user typed.
    const QString needle = query.toLower();
    // The whole list goes back for an empty query, with "auto" still first. QList shares its data
    // implicitly, so this copy is cheap until someone modifies it.
    if (needle.isEmpty()) return all();
    QList<WhisperLanguage> found;
    for (const WhisperLanguage &row : all()) {
        // One test covers both fields, so a row that matches by name and by code, such as English
        // for "en", is added once.
        if (row.name.toLower().contains(needle) || row.code.toLower().contains(needle)) found.append(row);
    }
    return found;
}
