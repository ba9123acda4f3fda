/*
 * Picks a language, loads its catalogue and answers lookups from it. A locale string is first
 * reduced to a bare language code, then checked against the supported list, with English as the
 * last resort. setLanguage() swaps the catalogue pointer and the language name together, refills
 * the QML text object, then signals. format() and plural() find a template and pass it through
 * fill(), so placeholder rules live in one place.
 */
#include "l10n/AppLocalizations.h"

#include "AppTexts.h"
#include "l10n/MessageCatalogue.h"
#include "utils/PluralRules.h"

#include <QHash>
#include <QLocale>
#include <QQmlEngine>

AppLocalizations::AppLocalizations(QObject *parent) : QObject(parent), m_texts(new AppTexts(this))
{
    // m_localeName is still empty here, so setLanguage() cannot return early and m_catalogue is
    // set before the first lookup.
    setLanguage(resolveLanguage(std::nullopt, QLocale::system().uiLanguages()));
}

AppLocalizations &AppLocalizations::instance()
{
    // Allocated once and not deleted, so references to it hold until the process ends.
    static AppLocalizations *self = new AppLocalizations;
    return *self;
}

AppLocalizations *AppLocalizations::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine would own the object it gets from create() and delete it with
    // itself, leaving instance() dangling.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

const QStringList &AppLocalizations::supportedLocales()
{
    static const QStringList locales{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"),
                                     QStringLiteral("fr"), QStringLiteral("ru"), QStringLiteral("zh")};
    return locales;
}

QString AppLocalizations::languageOf(const QString &locale)
{
    // Keeps what stands before the first underscore or hyphen, in lower case: "zh-Hans-CN" gives
    // "zh", and "IW_il" gives "iw", which the table turns into "he".
    QString lang = locale.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    // Deprecated subtags of the IANA registry map to their preferred values.
    static const QHash<QString, QString> deprecated{{QStringLiteral("iw"), QStringLiteral("he")},
                                                    {QStringLiteral("in"), QStringLiteral("id")},
                                                    {QStringLiteral("ji"), QStringLiteral("yi")},
                                                    {QStringLiteral("jw"), QStringLiteral("jv")},
                                                    {QStringLiteral("mo"), QStringLiteral("ro")}};
    return deprecated.value(lang, lang);
}

bool AppLocalizations::isSupported(const QString &locale)
{
    return supportedLocales().contains(languageOf(locale));
}

QString AppLocalizations::resolveLanguage(const std::optional<QString> &chosen, const QStringList &systemLanguages)
{
    // An unsupported choice is passed over rather than turned into English at once: "pl" chosen
    // with system languages "it-IT", "fr-CA" gives "fr".
    if (chosen && isSupported(*chosen)) return languageOf(*chosen);
    for (const QString &candidate : systemLanguages) {
        if (isSupported(candidate)) return languageOf(candidate);
    }
    // A system language we do not carry shows English, the language every text was written in.
    return QStringLiteral("en");
}

void AppLocalizations::setLanguage(const QString &code)
{
    const QString language = isSupported(code) ? languageOf(code) : QStringLiteral("en");
    if (language == m_localeName) return;
    // Catalogue and name must change together, and before the signals: plural() uses both, and
    // bindings read them again as soon as they are told.
    m_catalogue = &MessageCatalogue::forLanguage(language);
    m_localeName = language;
    // The texts change in place; one signal tells every binding that reads one.
    const QMetaObject &meta = AppTexts::staticMetaObject;
    for (int i = 0; i < AppTexts::count; ++i) {
        // The property's name is the catalogue key and its place among AppTexts' own properties is
        // the index; the offset skips those inherited from QObject. A missing key blanks its slot,
        // so no text of the previous language lingers.
        const QString *found = m_catalogue->text(QString::fromLatin1(meta.property(meta.propertyOffset() + i).name()));
        m_texts->setText(i, found ? *found : QString());
    }
    Q_EMIT m_texts->changed();
    Q_EMIT languageChanged();
}

void AppLocalizations::applyLocaleSetting(const QString &localeOrEmpty)
{
    // A setting of blanks only counts as no choice and follows the system.
    const std::optional<QString> chosen =
        localeOrEmpty.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(localeOrEmpty.trimmed());
    setLanguage(resolveLanguage(chosen, QLocale::system().uiLanguages()));
}

QString AppLocalizations::fill(QString text, const QVariantMap &args)
{
    if (args.isEmpty()) return text;
    // One pass over the catalogue's text: a value that itself holds "{name}"
    // (a title, a model name the user typed) is never filled in again.
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0) break;
        const auto it = args.constFind(text.mid(open + 1, close - open - 1));
        // For an unknown name only the text up to and including the brace is copied, and the scan
        // resumes right behind it, so a placeholder further in is still found: "{x{name}" with
        // name "Ann" gives "{xAnn".
        if (it == args.constEnd()) {
            out += QStringView(text).mid(from, open + 1 - from);
            from = open + 1;
            continue;
        }
        out += QStringView(text).mid(from, open - from);
        const QVariant &v = it.value();
        // Integers are plain digits, never grouped, in every language.
        out += (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) ? QString::number(v.toLongLong())
                                                                                   : v.toString();
        from = close + 1;
    }
    out += QStringView(text).mid(from);
    return out;
}

QObject *AppLocalizations::texts() const
{
    return m_texts;
}

QString AppLocalizations::text(const QString &key) const
{
    // A shared copy of the catalogue's string: no allocation.
    const QString *found = m_catalogue ? m_catalogue->text(key) : nullptr;
    return found ? *found : QString();
}

QString AppLocalizations::format(const QString &key, const QVariantMap &args) const
{
    return fill(text(key), args);
}

QString AppLocalizations::plural(const QString &key, qint64 count, const QVariantMap &args) const
{
    const MessageCatalogue::Forms *forms = m_catalogue ? m_catalogue->pluralForms(key) : nullptr;
    if (!forms || forms->isEmpty()) return QString();
    // The rule is told which forms this message has. If the form it names is absent, the lookup
    // below yields an empty text.
    const QString form =
        PluralRules::formFor(m_localeName, count, forms->contains(QStringLiteral("zero")),
                             forms->contains(QStringLiteral("one")), forms->contains(QStringLiteral("two")),
                             forms->contains(QStringLiteral("few")), forms->contains(QStringLiteral("many")));
    QVariantMap all = args;
    // Inserted last, so it replaces a "count" the caller passed. As a qlonglong it takes the
    // plain-digits branch of fill().
    all.insert(QStringLiteral("count"), QVariant::fromValue<qlonglong>(count));
    return fill(forms->value(form), all);
}

QStringList AppLocalizations::keysOf(const QString &language)
{
    return MessageCatalogue::forLanguage(language).keys();
}
