/*
 * Loads a language's JSON from the compiled-in resources and splits it into plain texts and plural
 * messages by the type of each value. forLanguage() caches what read() returns, and read() leaves
 * the decoding to parse(). Lookups hand out pointers into the cached hashes.
 */
#include "l10n/MessageCatalogue.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

const MessageCatalogue &MessageCatalogue::forLanguage(const QString &language)
{
    // Six languages at most; entries are never removed, so references stay valid.
    static std::map<QString, MessageCatalogue> loaded;
    auto it = loaded.find(language);
    // A language without a file is cached too, as an empty catalogue, and is not looked for again.
    if (it == loaded.end()) it = loaded.emplace(language, read(language)).first;
    return it->second;
}

MessageCatalogue MessageCatalogue::read(const QString &language)
{
    // The first path that opens wins, whatever its content.
    for (const QString &prefix :
         {QStringLiteral(":/Parvel/App/resources/l10n/"), QStringLiteral(":/qt/qml/Parvel/App/resources/l10n/")}) {
        QFile file(prefix + language + QStringLiteral(".json"));
        if (file.open(QIODevice::ReadOnly)) return parse(file.readAll());
    }
    return {};
}

MessageCatalogue MessageCatalogue::parse(const QByteArray &json)
{
    MessageCatalogue c;
    // Malformed JSON, or a root that is no object, becomes an empty object and so an empty
    // catalogue.
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    c.m_texts.reserve(root.size());
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isObject()) {
            const QJsonObject forms = value.toObject();
            Forms &target = c.m_plurals[it.key()];
            for (auto f = forms.begin(); f != forms.end(); ++f)
                target.insert(f.key(), f.value().toString());
        } else {
            // A value that is not a string is stored as an empty text, so text() finds the key
            // instead of returning null.
            c.m_texts.insert(it.key(), value.toString());
        }
    }
    return c;
}

const QString *MessageCatalogue::text(const QString &key) const
{
    const auto it = m_texts.constFind(key);
    return it == m_texts.constEnd() ? nullptr : &it.value();
}

const MessageCatalogue::Forms *MessageCatalogue::pluralForms(const QString &key) const
{
    const auto it = m_plurals.constFind(key);
    return it == m_plurals.constEnd() ? nullptr : &it.value();
}

QStringList MessageCatalogue::keys() const
{
    QStringList all = m_texts.keys() + m_plurals.keys();
    all.sort();
    return all;
}
