#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

class MessageCatalogue;
class QJSEngine;
class QQmlEngine;
class AppTexts;

// The message catalogue: one compiled-in catalogue per language (de, en, es,
// fr, ru, zh), looked up by key with named placeholders and CLDR plurals.
// QML reads plain texts through `texts.someKey`: `texts` is one object with a
// property per text, whose values change in place with the language, so a
// binding reads one property and follows a language change; texts with
// placeholders go through format() and plural().
class AppLocalizations : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged)
    Q_PROPERTY(QObject *texts READ texts CONSTANT)
    // This object again, announced anew with each language: QML calls
    // `AppLocalizations.current.format(...)` (or plural, text) so that the
    // binding reads a property that changes with the language and runs again.
    Q_PROPERTY(AppLocalizations *current READ current NOTIFY languageChanged)
public:
    static AppLocalizations &instance();
    static AppLocalizations *create(QQmlEngine *, QJSEngine *);

    static const QStringList &supportedLocales();
    // True when the language part (deprecated subtags replaced) is one of the six.
    static bool isSupported(const QString &locale);
    // The language to show: the user's choice, else the first supported system
    // language in the system's order, else English.
    static QString resolveLanguage(const std::optional<QString> &chosen, const QStringList &systemLanguages);

    QString localeName() const { return m_localeName; }
    QObject *texts() const;
    AppLocalizations *current() { return this; }

    // Switches the catalogue; an unsupported code falls back to English.
    void setLanguage(const QString &code);
    // Follows the settings' `locale` (empty: the system's languages).
    Q_INVOKABLE void applyLocaleSetting(const QString &localeOrEmpty);

    // The text of a key without placeholders; empty for an unknown key.
    Q_INVOKABLE QString text(const QString &key) const;
    Q_INVOKABLE QString format(const QString &key, const QVariantMap &args) const;
    Q_INVOKABLE QString plural(const QString &key, qint64 count, const QVariantMap &args = {}) const;
    // The text with each "{name}" of `args` replaced by its value, in one pass;
    // other braces stay as they are.
    static QString fill(QString text, const QVariantMap &args);

    // Every key of the given language's catalogue (for the completeness test).
    static QStringList keysOf(const QString &language);

Q_SIGNALS:
    void languageChanged();

private:
    explicit AppLocalizations(QObject *parent = nullptr);
    static QString languageOf(const QString &locale);

    QString m_localeName;
    const MessageCatalogue *m_catalogue = nullptr; // process-wide, one per language
    AppTexts *m_texts = nullptr;                   // child: the plain texts for QML
};
