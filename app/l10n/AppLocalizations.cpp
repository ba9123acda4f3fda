#include "l10n/AppLocalizations.h"

#include "utils/PluralRules.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QQmlEngine>

namespace
{

struct Catalogue {
    QVariantMap texts;
    QVariantMap plurals;
};

Catalogue loadCatalogue(const QString &language)
{
    Catalogue c;
    // The catalogues are compiled into the library as resources; no file on disk is read.
    for (const QString &prefix :
         {QStringLiteral(":/Parvel/App/resources/l10n/"), QStringLiteral(":/qt/qml/Parvel/App/resources/l10n/")}) {
        QFile file(prefix + language + QStringLiteral(".json"));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = root.begin(); it != root.end(); ++it) {
            if (it.value().isObject()) {
                c.plurals.insert(it.key(), it.value().toObject().toVariantMap());
            } else {
                c.texts.insert(it.key(), it.value().toString());
            }
        }
        break;
    }
    return c;
}

const Catalogue &catalogueFor(const QString &language)
{
    static QHash<QString, Catalogue> cache;
    auto it = cache.find(language);
    if (it == cache.end()) it = cache.insert(language, loadCatalogue(language));
    return *it;
}

} // namespace

AppLocalizations::AppLocalizations(QObject *parent) : QObject(parent)
{
    setLanguage(resolveLanguage(std::nullopt, QLocale::system().uiLanguages()));
}

AppLocalizations &AppLocalizations::instance()
{
    static AppLocalizations *self = new AppLocalizations;
    return *self;
}

AppLocalizations *AppLocalizations::create(QQmlEngine *, QJSEngine *)
{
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
    const Catalogue &c = catalogueFor(language);
    m_localeName = language;
    m_texts = c.texts;
    m_plurals = c.plurals;
    Q_EMIT languageChanged();
}

void AppLocalizations::applyLocaleSetting(const QString &localeOrEmpty)
{
    const std::optional<QString> chosen =
        localeOrEmpty.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(localeOrEmpty.trimmed());
    setLanguage(resolveLanguage(chosen, QLocale::system().uiLanguages()));
}

QString AppLocalizations::fill(QString text, const QVariantMap &args)
{
    for (auto it = args.begin(); it != args.end(); ++it) {
        const QVariant &v = it.value();
        // Integers are plain digits, never grouped, in every language.
        const QString value = (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                                  ? QString::number(v.toLongLong())
                                  : v.toString();
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), value);
    }
    return text;
}

QString AppLocalizations::text(const QString &key) const
{
    return m_texts.value(key).toString();
}

QString AppLocalizations::format(const QString &key, const QVariantMap &args) const
{
    return fill(text(key), args);
}

QString AppLocalizations::plural(const QString &key, qint64 count, const QVariantMap &args) const
{
    const QVariantMap forms = m_plurals.value(key).toMap();
    if (forms.isEmpty()) return QString();
    const QString form =
        PluralRules::formFor(m_localeName, count, forms.contains(QStringLiteral("zero")),
                             forms.contains(QStringLiteral("one")), forms.contains(QStringLiteral("two")),
                             forms.contains(QStringLiteral("few")), forms.contains(QStringLiteral("many")));
    QVariantMap all = args;
    all.insert(QStringLiteral("count"), QVariant::fromValue<qlonglong>(count));
    return fill(forms.value(form).toString(), all);
}

QStringList AppLocalizations::keysOf(const QString &language)
{
    const Catalogue &c = catalogueFor(language);
    QStringList keys = c.texts.keys() + c.plurals.keys();
    keys.sort();
    return keys;
}
