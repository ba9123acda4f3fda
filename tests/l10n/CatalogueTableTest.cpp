// One table check over the six message catalogues and the family files in
// tests/l10n/families/. A family file is written from the screen's text list,
// not from the catalogue: {"keys": [...], "quoted": {key: English text or
// {form: text}}, "placeholders": {key: [names]}, "plural": [keys],
// "sameInEveryLanguage": [keys whose text no language translates]}.
#include "l10n/AppLocalizations.h"
#include "support/TestPaths.h"
#include "utils/PluralRules.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace
{

// Each test below walks this list, so a new language is checked only once its code stands here. It
// then also falls under the one/other default of requiredForms() unless it gets a line of its own
// there.
const QStringList &catalogueLanguages()
{
    static const QStringList languages{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"),
                                       QStringLiteral("fr"), QStringLiteral("ru"), QStringLiteral("zh")};
    return languages;
}

// A file that cannot be read or parsed is recorded as a test failure and read as an empty object.
// ADD_FAILURE does not stop the run, and the ASSERT macros cannot be used in a function that
// returns a value.
QJsonObject readJsonObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // A file whose root is an array parses without error but is refused as well, because the
    // callers look everything up by key.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        ADD_FAILURE() << path.toStdString() << ": " << error.errorString().toStdString();
        return {};
    }
    return doc.object();
}

struct Family {
    QString name;
    // Kept as a list, not a set, so that a key written twice is still visible to
    // FamilyFilesAreWellFormed.
    QStringList keys;
    // Left as raw JSON because a value may be one text or an object of plural forms;
    // QuotedEnglishRowsAreExact tells them apart.
    QJsonObject quoted;
    QMap<QString, QSet<QString>> placeholders;
    QSet<QString> plural;
    QSet<QString> sameInEveryLanguage;
};

// Maps a language code to its parsed catalogue. value() on this map returns a copy, and an empty
// object for a code that is not in it.
const QMap<QString, QJsonObject> &catalogues()
{
    // The lambda runs once, on the first call. A file that fails to load is therefore reported in
    // whichever test asks first, and later tests in the same process just see an empty catalogue
    // for it.
    static const QMap<QString, QJsonObject> all = [] {
        QMap<QString, QJsonObject> m;
        for (const QString &language : catalogueLanguages())
            m.insert(language, readJsonObject(TestPaths::appSourceDir() + QStringLiteral("/resources/l10n/") +
                                              language + QStringLiteral(".json")));
        return m;
    }();
    return all;
}

// Repeated entries collapse into one. An element that is not a string becomes an empty string,
// which matches no real key or placeholder name and so shows up in the checks that use the set.
QSet<QString> stringSet(const QJsonArray &array)
{
    QSet<QString> set;
    for (const QJsonValue &v : array)
        set.insert(v.toString());
    return set;
}

// A section missing from a file reads as an empty array or object, so a family may leave out any
// section but "keys", which FamilyFilesAreWellFormed requires.
const QList<Family> &families()
{
    static const QList<Family> all = [] {
        QList<Family> list;
        const QDir dir(TestPaths::l10nFamiliesDir());
        // Sorting by name keeps the order of failure messages stable. A missing folder gives an
        // empty list here, not an error.
        for (const QString &file : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            const QJsonObject root = readJsonObject(dir.filePath(file));
            Family f;
            f.name = file;
            for (const QJsonValue &k : root.value(QStringLiteral("keys")).toArray())
                f.keys.append(k.toString());
            f.quoted = root.value(QStringLiteral("quoted")).toObject();
            const QJsonObject ph = root.value(QStringLiteral("placeholders")).toObject();
            for (auto it = ph.begin(); it != ph.end(); ++it)
                f.placeholders.insert(it.key(), stringSet(it.value().toArray()));
            f.plural = stringSet(root.value(QStringLiteral("plural")).toArray());
            f.sameInEveryLanguage = stringSet(root.value(QStringLiteral("sameInEveryLanguage")).toArray());
            list.append(f);
        }
        return list;
    }();
    return all;
}

// "{count} of {count}" yields the single name count: neither the order nor the number of uses is
// kept, so a translation may move or repeat a placeholder.
QSet<QString> placeholdersIn(const QString &text)
{
    // A name starts with a letter or underscore and has no spaces, so "{0}" and "{ n }" are not
    // taken for placeholders.
    static const QRegularExpression braces(QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QSet<QString> names;
    for (auto it = braces.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

// A plain text's placeholders, or the union over a plural message's forms.
QSet<QString> placeholdersOf(const QJsonValue &value)
{
    // An undefined value, from a key the catalogue lacks, also goes this way: it reads as an empty
    // text and gives an empty set.
    if (!value.isObject()) return placeholdersIn(value.toString());
    QSet<QString> names;
    const QJsonObject forms = value.toObject();
    // With the union, {"one": "1 file", "other": "{count} files"} gives {count}, which equals the
    // set of a Chinese message that has only `other`.
    for (auto it = forms.begin(); it != forms.end(); ++it)
        names.unite(placeholdersIn(it.value().toString()));
    return names;
}

std::string describe(const QSet<QString> &set)
{
    // A QSet has no fixed order, so the names are sorted to make messages read the same on each
    // run. An empty set prints as {}.
    QStringList list(set.begin(), set.end());
    list.sort();
    return QString(u'{' + list.join(QStringLiteral(", ")) + u'}').toStdString();
}

// The forms a plural message must carry in a language (CLDR categories; Russian
// `many` may fall back to `other`), and the ones it may carry besides.
QSet<QString> requiredForms(const QString &language)
{
    if (language == u"ru") return {QStringLiteral("one"), QStringLiteral("few"), QStringLiteral("other")};
    if (language == u"zh") return {QStringLiteral("other")};
    // German, English, Spanish and French end here.
    return {QStringLiteral("one"), QStringLiteral("other")};
}

// Built on requiredForms(), so whatever is required is also allowed. For German this gives {one,
// other, zero}, for Russian {few, many, one, other, zero}; a `two` form is refused in all six
// languages.
QSet<QString> allowedForms(const QString &language)
{
    QSet<QString> allowed = requiredForms(language);
    allowed.insert(QStringLiteral("zero")); // the exact-zero form, in any language
    if (language == u"ru") allowed.insert(QStringLiteral("many"));
    if (language == u"zh") allowed.insert(QStringLiteral("one")); // the exact-one form
    return allowed;
}

// The other sections may only speak of keys that the same file lists under "keys". Without this, a
// misspelt key in "plural" or "sameInEveryLanguage" would go unnoticed by the tests that look only
// at listed keys.
TEST(CatalogueTable, FamilyFilesAreWellFormed)
{
    // Fatal because the other tests loop over families() and would pass without checking a single
    // family if the list were empty.
    ASSERT_FALSE(families().isEmpty()) << "no family file in " << TestPaths::l10nFamiliesDir().toStdString();
    for (const Family &f : families()) {
        const std::string name = f.name.toStdString();
        EXPECT_FALSE(f.keys.isEmpty()) << name;
        const QSet<QString> keys(f.keys.begin(), f.keys.end());
        // The set drops repeats: with the keys a, b, a the sizes are 2 and 3 and the check fails.
        EXPECT_EQ(keys.size(), f.keys.size()) << name << ": a key is listed twice";
        for (const QString &k : f.quoted.keys())
            EXPECT_TRUE(keys.contains(k)) << name << ": quoted " << k.toStdString();
        for (const QString &k : f.placeholders.keys())
            EXPECT_TRUE(keys.contains(k)) << name << ": placeholders of " << k.toStdString();
        for (const QString &k : f.plural)
            EXPECT_TRUE(keys.contains(k)) << name << ": plural " << k.toStdString();
        for (const QString &k : f.sameInEveryLanguage)
            EXPECT_TRUE(keys.contains(k)) << name << ": same in every language " << k.toStdString();
    }
}

TEST(CatalogueTable, AllSixCataloguesHaveTheSameKeys)
{
    // value() returns a temporary; binding it to a const reference keeps it alive until the end of
    // the test. The same pattern is used in the tests below.
    const QJsonObject &english = catalogues().value(QStringLiteral("en"));
    ASSERT_FALSE(english.isEmpty());
    const QStringList englishKeys = english.keys();
    for (const QString &language : catalogueLanguages()) {
        const QJsonObject &c = catalogues().value(language);
        // The comparison runs both ways, so a key missing from a translation and a leftover key
        // that English no longer has each get a message of their own.
        for (const QString &key : englishKeys)
            EXPECT_TRUE(c.contains(key)) << language.toStdString() << " lacks " << key.toStdString();
        for (const QString &key : c.keys())
            EXPECT_TRUE(english.contains(key))
                << language.toStdString() << " has " << key.toStdString() << ", which English lacks";
        // What the app loads is what the files say.
        const QStringList loadedKeys = AppLocalizations::keysOf(language);
        const QSet<QString> loaded(loadedKeys.begin(), loadedKeys.end());
        const QStringList fileKeys = c.keys();
        const QSet<QString> inFile(fileKeys.begin(), fileKeys.end());
        // The two set differences name exactly the keys at fault on either side instead of
        // printing both full lists.
        EXPECT_TRUE(loaded == inFile) << language.toStdString() << ": loaded but not in the file "
                                      << describe(loaded - inFile) << ", in the file but not loaded "
                                      << describe(inFile - loaded);
    }
}

TEST(CatalogueTable, EveryFamilyKeyHasATextInEveryLanguage)
{
    for (const Family &f : families()) {
        for (const QString &key : f.keys) {
            for (const QString &language : catalogueLanguages()) {
                const QJsonValue v = catalogues().value(language).value(key);
                // A plain text must not be empty, while an object passes here whatever it holds,
                // since its forms are checked by the plural test. A missing key, a number or null
                // counts as absent.
                const bool present = v.isString() ? !v.toString().isEmpty() : v.isObject();
                EXPECT_TRUE(present) << f.name.toStdString() << ": " << language.toStdString() << " lacks "
                                     << key.toStdString();
            }
        }
    }
}

// English is the link between the two loops: the first ties each language to English, the second
// ties English to the family files. Together they hold each translation to the placeholders a
// family names.
TEST(CatalogueTable, PlaceholdersMatchEnglishAndTheFamily)
{
    const QJsonObject &english = catalogues().value(QStringLiteral("en"));
    for (auto it = english.begin(); it != english.end(); ++it) {
        const QSet<QString> expected = placeholdersOf(it.value());
        for (const QString &language : catalogueLanguages()) {
            const QJsonValue v = catalogues().value(language).value(it.key());
            if (v.isUndefined()) continue; // reported by the key-set test
            EXPECT_TRUE(placeholdersOf(v) == expected)
                << language.toStdString() << " " << it.key().toStdString() << ": " << describe(placeholdersOf(v))
                << " against English " << describe(expected);
        }
    }
    for (const Family &f : families()) {
        for (auto it = f.placeholders.begin(); it != f.placeholders.end(); ++it) {
            // A key that English lacks gives an empty set, so it fails here whenever the family
            // names at least one placeholder.
            const QSet<QString> inEnglish = placeholdersOf(english.value(it.key()));
            EXPECT_TRUE(inEnglish == it.value()) << f.name.toStdString() << ": " << it.key().toStdString() << " has "
                                                 << describe(inEnglish) << ", the family says " << describe(it.value());
        }
    }
}

TEST(CatalogueTable, PluralMessagesCarryTheFormsTheirLanguageNeeds)
{
    // Taken over all families, because a key may be listed in several files while only one of them
    // marks it as plural.
    QSet<QString> familyPlurals;
    for (const Family &f : families())
        familyPlurals.unite(f.plural);
    const QJsonObject &english = catalogues().value(QStringLiteral("en"));
    for (auto it = english.begin(); it != english.end(); ++it) {
        const std::string key = it.key().toStdString();
        const bool plural = it.value().isObject();
        bool inFamily = false;
        for (const Family &f : families())
            inFamily = inFamily || f.keys.contains(it.key());
        // Keys that no family lists are not held to a declared kind, but they still go through the
        // form checks below.
        if (inFamily) {
            EXPECT_EQ(plural, familyPlurals.contains(it.key()))
                << key << (plural ? " is a plural message, no family says so" : " should be a plural message");
        }
        const bool englishHasZero = plural && it.value().toObject().contains(QStringLiteral("zero"));
        for (const QString &language : catalogueLanguages()) {
            const QJsonValue v = catalogues().value(language).value(it.key());
            if (v.isUndefined()) continue;
            const std::string where = language.toStdString() + " " + key;
            // Fatal, so the first mismatch ends the whole test: the code below reads forms from v
            // and would only report follow-on errors if v were plain text.
            ASSERT_EQ(v.isObject(), plural) << where << ": plural in one language, plain text in another";
            if (!plural) {
                EXPECT_TRUE(v.isString()) << where;
                continue;
            }
            const QJsonObject forms = v.toObject();
            const QStringList formNames = forms.keys();
            const QSet<QString> present(formNames.begin(), formNames.end());
            QSet<QString> required = requiredForms(language);
            // An exact-zero text in English, such as "No files", makes the zero form compulsory in
            // each language, Chinese included.
            if (englishHasZero) required.insert(QStringLiteral("zero"));
            // contains() with a set asks for a subset: here each required form must be present,
            // and further down each present form must be allowed.
            EXPECT_TRUE(present.contains(required))
                << where << ": has " << describe(present) << ", needs " << describe(required);
            const QSet<QString> allowed = allowedForms(language);
            EXPECT_TRUE(allowed.contains(present))
                << where << ": " << describe(present) << " beyond " << describe(allowed);
            for (auto f = forms.begin(); f != forms.end(); ++f)
                EXPECT_TRUE(f.value().isString()) << where << " " << f.key().toStdString();
            // A form chosen for more than one count must show the count itself.
            QMap<QString, int> countsPerForm;
            // Runs the app's own rule over 251 counts and tallies the form picked for each. The
            // flags tell it which forms this message has, so its fallbacks are counted too;
            // `other` needs no flag because each language must carry it.
            for (int n = 0; n <= 250; ++n)
                ++countsPerForm[PluralRules::formFor(
                    language, n, present.contains(QStringLiteral("zero")), present.contains(QStringLiteral("one")),
                    present.contains(QStringLiteral("two")), present.contains(QStringLiteral("few")),
                    present.contains(QStringLiteral("many")))];
            for (auto c = countsPerForm.begin(); c != countsPerForm.end(); ++c) {
                // By the CLDR rules English `one` serves only the count 1 and may read "1 file",
                // whereas Russian `one` also serves 21, 31 and 101, so a fixed "1" there would be
                // wrong for those.
                if (c.value() > 1) {
                    EXPECT_TRUE(forms.value(c.key()).toString().contains(QStringLiteral("{count}")))
                        << where << ": form " << c.key().toStdString() << " serves " << c.value()
                        << " counts but does not show {count}";
                }
            }
        }
    }
}

TEST(CatalogueTable, QuotedEnglishRowsAreExact)
{
    const QJsonObject &english = catalogues().value(QStringLiteral("en"));
    for (const Family &f : families()) {
        for (auto it = f.quoted.begin(); it != f.quoted.end(); ++it) {
            const std::string where = f.name.toStdString() + ": " + it.key().toStdString();
            // A key that English lacks reads as an empty text in each branch below, so a non-empty
            // quote of it fails.
            const QJsonValue actual = english.value(it.key());
            if (it.value().isObject()) {
                // A plural row quotes some of its forms.
                const QJsonObject quotedForms = it.value().toObject();
                // Only the forms the family quotes are compared; further forms in the catalogue
                // are not reported here.
                for (auto form = quotedForms.begin(); form != quotedForms.end(); ++form)
                    EXPECT_EQ(actual.toObject().value(form.key()).toString().toStdString(),
                              form.value().toString().toStdString())
                        << where << " form " << form.key().toStdString();
            } else if (actual.isObject()) {
                // A plural row quoted by one text: the general form.
                EXPECT_EQ(actual.toObject().value(QStringLiteral("other")).toString().toStdString(),
                          it.value().toString().toStdString())
                    << where;
            } else {
                EXPECT_EQ(actual.toString().toStdString(), it.value().toString().toStdString()) << where;
            }
        }
    }
}

} // namespace

// Whole JSON values are compared, so a plural message must agree in each of its forms. A key
// missing from all six catalogues would compare equal here; EveryFamilyKeyHasATextInEveryLanguage
// is the test that reports it.
TEST(CatalogueTable, TextsFixedInOneWordingReadAlikeInEveryLanguage)
{
    const QJsonObject &english = catalogues().value(QStringLiteral("en"));
    for (const Family &f : families()) {
        for (const QString &key : f.sameInEveryLanguage) {
            const QJsonValue expected = english.value(key);
            for (const QString &language : catalogueLanguages())
                EXPECT_EQ(catalogues().value(language).value(key), expected)
                    << f.name.toStdString() << ": " << language.toStdString() << " " << key.toStdString()
                    << " is worded otherwise";
        }
    }
}
