/*
 * Turns a language id and the set of ready languages into engine settings, a worker group name and
 * the voice list body. The engine rules look the language up in the catalogue first and compare
 * the id found there, so an unknown language falls through to each rule's default. Nothing is kept
 * between calls; the results depend on the arguments, the catalogue and, for joined paths, the
 * files on disk.
 */
#include "services/speech/TtsLanguageCatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantList>

namespace
{
const char *const kMultiLangPack = "kokoro-multi-lang-v1_0";

// An unknown language gives an empty string, which equals none of the ids tested below, so callers
// need no separate check.
QString catalogueId(const QString &language)
{
    const auto entry = TtsLanguageCatalog::byId(language);
    return entry ? entry->id : QString();
}

QVariantList speakerMaps(const std::optional<QString> &language)
{
    QVariantList out;
    for (const TtsSpeaker &s : TtsLanguageCatalog::speakersFor(language))
        out.append(s.toMap());
    return out;
}
} // namespace

namespace TtsLanguageCatalog
{

QString kokoroEspeakVoice(const QString &language)
{
    const QString id = catalogueId(language);
    if (id == u"en") return QStringLiteral("en-us");
    if (id == u"es" || id == u"fr") return id;
    return {};
}

bool kokoroUsesEmptyLexicon(const QString &language)
{
    const QString id = catalogueId(language);
    return id == u"es" || id == u"fr";
}

bool kokoroUsesChineseRuleFsts(const QString &language)
{
    return catalogueId(language) == u"zh";
}

// The legacy flag wins whatever the language is. Otherwise a row "es" in the multilingual pack
// gives "kokoro:es", a row of another pack gives that pack's asset id, and an unknown language
// comes back unchanged.
QString engineGroup(const QString &language, bool legacy)
{
    if (legacy) return QStringLiteral("kokoro:en-legacy");
    const auto entry = byId(language);
    if (!entry) return language;
    if (entry->assetId == QLatin1String(kMultiLangPack)) return QStringLiteral("kokoro:") + entry->id;
    return entry->assetId;
}

// Missing names and directories are dropped without an error: with "a.fst" absent and "b.fst"
// present in "/p", the result is "/p/b.fst". If none exist the result is empty. The order of the
// names is kept.
QString joinExisting(const QString &folder, const QStringList &names)
{
    QStringList out;
    const QDir dir(folder);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (QFileInfo(path).isFile()) out.append(path);
    }
    return out.join(u',');
}

QVariantMap voicesApiPayload(const QSet<QString> &ready)
{
    QVariantMap payload;
    QString modelId = QStringLiteral("kokoro-en-v0_19");
    if (ready.contains(QStringLiteral("en")) || ready.contains(QStringLiteral("es"))) {
        modelId = QString::fromLatin1(kMultiLangPack);
    } else {
        // Walks the catalogue rather than the set, because a QSet has no fixed order; the first
        // ready row then decides. With nothing ready the initial modelId stays.
        for (const TtsLanguageSpec &row : languages())
            if (ready.contains(row.id)) {
                modelId = row.id;
                break;
            }
    }
    QVariantList langs;
    for (const TtsLanguageSpec &row : languages()) {
        if (!ready.contains(row.id)) continue;
        langs.append(QVariantMap{{QStringLiteral("id"), row.id},
                                 {QStringLiteral("name"), row.name},
                                 {QStringLiteral("nativeName"), row.nativeName},
                                 {QStringLiteral("voices"), speakerMaps(row.id)}});
    }
    payload.insert(QStringLiteral("modelId"), modelId);
    payload.insert(QStringLiteral("voices"), speakerMaps(std::nullopt));
    payload.insert(QStringLiteral("languages"), langs);
    return payload;
}

} // namespace TtsLanguageCatalog
