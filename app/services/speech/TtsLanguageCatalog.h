#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

enum class TtsEngineKind { kokoro, vits };

// One language of on-device speech.
struct TtsLanguageSpec {
    QString id;
    QString name;
    QString nativeName;
    QString flag;
    QString assetId;
    std::optional<QString> legacyAssetId;
    std::optional<QString> espeakCode;
    int defaultSpeakerId = 0;
    QString voicesSummary;
};

// One downloadable voice pack.
struct TtsAssetSpec {
    QString id;
    TtsEngineKind engine = TtsEngineKind::kokoro;
    QString title;
    int sizeMb = 0;
    QStringList requiredFiles;
    QStringList lexiconFiles;
    QStringList ruleFstFiles;
    // The archive's SHA-256 when known; the download checks it.
    std::optional<QString> sha256{};

    QString jobId() const { return QStringLiteral("asset:") + id; }
    QString url() const;
};

struct TtsSpeaker {
    int id = 0;
    QString code;
    QString name;
    QString gender;
    QVariantMap toMap() const;
};

// The six languages, four voice packs and their speakers, and the pure rules
// over them.
namespace TtsLanguageCatalog
{
const QList<TtsLanguageSpec> &languages();
const QList<TtsAssetSpec> &assets();
std::optional<TtsLanguageSpec> byId(const std::optional<QString> &language);
std::optional<TtsAssetSpec> assetById(const QString &id);
std::optional<QString> pickReadyLanguage(const std::optional<QString> &preferred,
                                         const std::optional<QString> &detected, const QSet<QString> &ready);
QString detect(const QString &text);
QList<TtsSpeaker> speakersFor(const std::optional<QString> &language);
QString speakerDisplayName(int id);
int mapSpeakerId(const QString &language, int id);
// The smallest size a pack accepts for a required file.
qint64 minimumFileSize(const QString &fileName);
inline constexpr qint64 kVitsModelMinimumBytes = 5242880;
bool looksLikeModelDir(const QString &folder, const TtsAssetSpec &asset);
std::optional<QString> findOnnxFile(const QString &folder);
QString testPhraseFor(const QString &language);

// How a language runs on the on-device engine (TtsLanguageCatalogEngine.cpp).
// "en-us", "es", "fr" for the multilingual Kokoro pack; empty otherwise.
QString kokoroEspeakVoice(const QString &language);
bool kokoroUsesEmptyLexicon(const QString &language);
bool kokoroUsesChineseRuleFsts(const QString &language);
// Which running synthesis worker can serve the language: one per language of
// the multilingual pack, one per other pack.
QString engineGroup(const QString &language, bool legacy);
// The names joined to the folder, those that exist as files, joined with ",".
QString joinExisting(const QString &folder, const QStringList &names);
// The body of the desktop speech server's voice list.
QVariantMap voicesApiPayload(const QSet<QString> &ready);
} // namespace TtsLanguageCatalog
