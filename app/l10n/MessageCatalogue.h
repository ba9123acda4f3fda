#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// One language's texts: plain texts and plural messages (form name -> text),
// parsed once from the catalogue compiled into the library.
class MessageCatalogue
{
public:
    using Forms = QHash<QString, QString>;

    // The catalogue of a supported language code, read on first use and kept
    // for the life of the process. Unknown codes give an empty catalogue.
    static const MessageCatalogue &forLanguage(const QString &language);
    // Reads the compiled-in catalogue afresh (no cache).
    static MessageCatalogue read(const QString &language);
    // Parses a flat JSON object: key -> text, or key -> {form: text}.
    static MessageCatalogue parse(const QByteArray &json);

    // Pointers into the catalogue, so a lookup copies nothing; null when absent.
    const QString *text(const QString &key) const;
    const Forms *pluralForms(const QString &key) const;

    const QHash<QString, QString> &texts() const { return m_texts; }
    // Every key, plain and plural, sorted.
    QStringList keys() const;

private:
    QHash<QString, QString> m_texts;
    QHash<QString, Forms> m_plurals;
};
