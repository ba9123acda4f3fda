// The on-device voice packs (one row per language: download, delete, progress)
// and the check of the home host's speech server ("PC voice").
#include "screens/voicesettings/VoiceSettingsModel.h"

#include "screens/voicesettings/VoiceSettingsTexts.h"

#include "providers/settings/SettingsProvider.h"
#include "services/speech/KokoroModelManager.h"
#include "services/speech/RemoteKokoroTtsService.h"
#include "services/speech/TtsLanguageCatalog.h"

#include <QSet>

#include <algorithm>

using namespace VoiceSettingsText;

namespace
{
// Languages whose assetId equals this id share one pack, so deleteLanguagePrompt() asks a
// different question for them than for a language that has its own voice.
const char *const kSharedPack = "kokoro-multi-lang-v1_0";

// Keys the manager's pairs by language id, so the rows can look a language up and treat a missing
// id as not ready. If an id came twice, the later pair would win, because insert() replaces the
// value.
QMap<QString, bool> readyMapOf(const QList<QPair<QString, bool>> &pairs)
{
    QMap<QString, bool> out;
    for (const auto &[id, ready] : pairs)
        out.insert(id, ready);
    return out;
}

// Iterating a QMap yields its values, so the lambda sees the ready flags and not the ids. An empty
// map gives false.
bool anyPackReady(const QMap<QString, bool> &map)
{
    return std::any_of(map.cbegin(), map.cend(), [](bool ready) { return ready; });
}
} // namespace

// Copies the manager's current state into the model and clears the last error. There is no
// co_await in the body, so the work is finished by the time the call returns; chooseTtsProvider()
// calls it without awaiting it.
QCoro::Task<void> VoiceSettingsModel::checkKokoroModel()
{
    KokoroModelManager &manager = KokoroModelManager::instance();
    const QMap<QString, bool> map = readyMapOf(manager.languageReadyMap());
    update([&] {
        m_kokoroError.reset();
        m_kokoroLanguageReady = map;
        m_kokoroReady = anyPackReady(map);
        m_kokoroDownloading = manager.isDownloading();
    });
    // Reads the flag that was set just above. The stored speaker and speed are handed to the
    // engine here, so it speaks with the user's choice as soon as a pack is there; the engine
    // pointer may be null.
    if (m_kokoroReady) {
        if (SpeechEngine *onDevice = m_services.onDeviceVoices()) {
            SpeechVoiceSetup voice;
            voice.speakerId = int(current().voiceKokoroSpeakerId);
            voice.speed = current().voiceKokoroSpeed;
            onDevice->applyVoice(voice);
        }
    }
    // This statement is what makes the function a coroutine; without it the body would have to
    // return a Task object itself.
    co_return;
}

// Reduces the ready map to the ids whose flag is true and lets the catalogue choose among them
// from the spoken language and the app locale. The result can be empty, and runOnDeviceVoiceTest()
// then falls back to "en".
std::optional<QString> VoiceSettingsModel::readyOnDeviceSpeakLanguage() const
{
    QSet<QString> ready;
    for (auto it = m_kokoroLanguageReady.cbegin(); it != m_kokoroLanguageReady.cend(); ++it)
        if (it.value()) ready.insert(it.key());
    return TtsLanguageCatalog::pickReadyLanguage(current().voiceLanguage, current().locale, ready);
}

// Narrower than m_kokoroReady: only these four ids count. If the one ready pack has another id,
// m_kokoroReady is true while this returns false.
bool VoiceSettingsModel::kokoroHasVoices() const
{
    for (const char *id : {"en", "es", "fr", "zh"})
        if (m_kokoroLanguageReady.value(QString::fromLatin1(id), false)) return true;
    return false;
}

QString VoiceSettingsModel::kokoroPacksSubtitle() const
{
    // With no download running, the line tells how many languages are ready. If two flags in the
    // map are true, "ready" is 2 and "total" is the size of the whole catalogue, not of the map.
    if (!m_kokoroDownloading) {
        const auto count = std::count(m_kokoroLanguageReady.cbegin(), m_kokoroLanguageReady.cend(), true);
        if (count > 0)
            return format("voiceTtsLanguagePacksSubtitleReady",
                          {{QStringLiteral("ready"), qint64(count)},
                           {QStringLiteral("total"), qint64(TtsLanguageCatalog::languages().size())}});
        return text("voiceTtsLanguagePacksSubtitleNone");
    }
    // The language name is shown only if an id is set and the catalogue knows it; otherwise the
    // general downloading text below is used.
    if (m_kokoroDownloadLanguage) {
        if (const auto language = TtsLanguageCatalog::byId(*m_kokoroDownloadLanguage))
            return format("voiceTtsLanguagePacksSubtitleDownloading",
                          {{QStringLiteral("language"), language->nativeName}});
    }
    return text("voiceKokoroDownloading");
}

// Downloads one language and mirrors the manager's progress into the model. The id is taken by
// value, because a coroutine keeps its own copy of such a parameter across the suspension, while a
// reference could dangle.
QCoro::Task<void> VoiceSettingsModel::downloadKokoroLanguage(QString id)
{
    QPointer<VoiceSettingsModel> self(this);
    // One download at a time: a second request is dropped, not queued. The flag is set before the
    // first co_await, so a tap during the download already sees it.
    if (m_kokoroDownloading) co_return;
    KokoroModelManager &manager = KokoroModelManager::instance();
    update([&] {
        m_kokoroDownloading = true;
        m_kokoroDownloadLanguage = id;
        m_kokoroProgress = 0;
        m_kokoroError.reset();
    });
    // Drops a listener left from before, so that progress is not delivered twice. The handle is
    // kept in a member in order to disconnect exactly this connection again.
    disconnect(m_kokoroListener);
    m_kokoroListener = connect(&manager, &KokoroModelManager::progressChanged, this,
                               [this](double value) { update([&] { m_kokoroProgress = value; }); });
    const bool ok = co_await manager.downloadLanguage(id);
    // The model may have been destroyed while the download ran. The members must not be touched
    // before this check.
    if (!self) co_return;
    disconnect(m_kokoroListener);
    // The map is read again after a failure too, so the rows show what the manager now reports
    // rather than what the download was meant to bring.
    const QMap<QString, bool> map = readyMapOf(manager.languageReadyMap());
    update([&] {
        m_kokoroDownloading = false;
        m_kokoroDownloadLanguage.reset();
        m_kokoroLanguageReady = map;
        m_kokoroReady = anyPackReady(map);
        if (ok)
            m_kokoroError.reset();
        else
            m_kokoroError = manager.lastError().value_or(text("voiceKokoroDownloadFailed"));
    });
}

// Builds the texts of the question only; nothing is deleted here. An id the catalogue doesn't know
// gets the same general message as deleting all packs.
QVariantMap VoiceSettingsModel::deleteLanguagePrompt(const QString &id) const
{
    const auto language = TtsLanguageCatalog::byId(id);
    QString message;
    if (language && language->assetId == QLatin1String(kSharedPack))
        message = text("voiceTtsSharedPackDeleteMessage");
    else if (language)
        // Only this language's own voice goes; the question says so.
        message = format("voiceTtsPiperPackDeleteMessage", {{QStringLiteral("language"), language->nativeName}});
    else
        message = text("voiceKokoroDeleteMessage");
    return {{QStringLiteral("title"), text("voiceKokoroDeleteTitle")},
            {QStringLiteral("message"), message},
            {QStringLiteral("confirm"), text("delete")}};
}

QVariantMap VoiceSettingsModel::deleteAllPacksPrompt() const
{
    return {{QStringLiteral("title"), text("voiceKokoroDeleteTitle")},
            {QStringLiteral("message"), text("voiceKokoroDeleteMessage")},
            {QStringLiteral("confirm"), text("delete")}};
}

QCoro::Task<void> VoiceSettingsModel::deleteKokoroLanguage(QString id)
{
    // Nothing is deleted while a download runs, nor for an id the catalogue doesn't know.
    if (m_kokoroDownloading || !TtsLanguageCatalog::byId(id)) co_return;
    KokoroModelManager &manager = KokoroModelManager::instance();
    manager.deleteLanguage(id);
    // The whole map is fetched again instead of clearing one flag, since languages on the shared
    // pack can change together.
    const QMap<QString, bool> map = readyMapOf(manager.languageReadyMap());
    // With no pack left the engine lets go of its worker and the deleted
    // model, and is no longer ready: replies are spoken by the system voice.
    if (!anyPackReady(map)) {
        if (SpeechEngine *onDevice = m_services.onDeviceVoices()) onDevice->dispose();
    }
    update([&] {
        m_kokoroLanguageReady = map;
        m_kokoroReady = anyPackReady(map);
    });
}

// Removes all packs. The engine is disposed first, so it has let go of the model before
// deleteModel() runs.
QCoro::Task<void> VoiceSettingsModel::deleteKokoroModel()
{
    if (m_kokoroDownloading) co_return;
    if (SpeechEngine *onDevice = m_services.onDeviceVoices()) onDevice->dispose();
    KokoroModelManager::instance().deleteModel();
    update([&] {
        m_kokoroReady = false;
        m_kokoroLanguageReady.clear();
    });
    // With the model gone the stored choice moves from "kokoro" to "native"; another provider is
    // left as it is. deleteKokoroLanguage() doesn't do this, even when it removes the last pack.
    if (current().voiceTtsProvider == u"kokoro") {
        AppSettings::Changes c;
        c.voiceTtsProvider = QStringLiteral("native");
        applySettings(c);
    }
}

// Tests the server first and sets the remote engine up only if it answers. The url and token come
// from one settings copy, so the test and the setup use the same pair even if the settings change
// meanwhile.
QCoro::Task<void> VoiceSettingsModel::checkRemoteKokoro()
{
    QPointer<VoiceSettingsModel> self(this);
    const AppSettings settings = current();
    const QString url = settings.effectiveVoiceRemoteKokoroUrl();
    // Stays empty when there are no headers or this one is absent, which is distinct from a token
    // that is an empty string.
    std::optional<QString> token;
    if (const auto headers = settings.voiceRemoteKokoroHeaders();
        headers && headers->contains(QStringLiteral("X-Parvel-Token")))
        token = headers->value(QStringLiteral("X-Parvel-Token"));
    update([&] { m_remoteKokoroChecking = true; });
    const bool connected = co_await RemoteKokoroTtsService::testConnection(url, token);
    if (!self) co_return;
    // The result is published before initialize(), so the screen's connected state reflects the
    // connection test alone.
    update([&] {
        m_remoteKokoroConnected = connected;
        m_remoteKokoroChecking = false;
    });
    if (!connected) co_return;
    RemoteKokoroTtsService *remote = m_services.remoteVoices();
    SpeechEngineSetup setup;
    setup.serverUrl = url;
    setup.authToken = token;
    setup.language = settings.voiceLanguage;
    co_await remote->initialize(setup);
    if (!self) co_return;
    // Speaker and speed are read from the current settings, not from the copy above, so a change
    // made during the two waits is kept.
    remote->speakerId = int(current().voiceKokoroSpeakerId);
    remote->speed = current().voiceKokoroSpeed;
}

// One row per catalogue language, in catalogue order. The state is picked in the order active,
// ready, not downloaded, for both subtitle and trailing button, so a language being downloaded
// offers no button even if it is already ready.
QVariantList VoiceSettingsModel::packRows() const
{
    QVariantList rows;
    for (const TtsLanguageSpec &language : TtsLanguageCatalog::languages()) {
        const bool ready = m_kokoroLanguageReady.value(language.id, false);
        // An empty optional never equals a string, so no row is active when no download language
        // is set.
        const bool active = m_kokoroDownloadLanguage == language.id;
        const auto asset = TtsLanguageCatalog::assetById(language.assetId);
        // Without a known asset the size is 0 and the row is worded as a shared pack.
        const int size = asset ? asset->sizeMb : 0;
        const bool piper = asset && asset->engine == TtsEngineKind::vits;
        QString subtitle;
        // Progress is a share from 0 to 1: 0.256 gives "26%". At exactly 0 the starting text
        // stands in place of "0%".
        if (active)
            subtitle = m_kokoroProgress > 0 ? QString::number(qRound(m_kokoroProgress * 100)) + u'%'
                                            : text("voiceStartingDownload");
        else if (ready)
            subtitle = language.voicesSummary + QStringLiteral(" · ") +
                       (piper ? QStringLiteral("Piper") : QStringLiteral("Kokoro")) + QStringLiteral(" · ") +
                       text("voiceReady");
        else
            subtitle =
                format(piper ? "voiceTtsPiperPackSize" : "voiceTtsSharedPackSize", {{QStringLiteral("mb"), size}});
        rows << QVariantMap{
            {QStringLiteral("id"), language.id},
            {QStringLiteral("title"), QString(language.flag + QStringLiteral("  ") + language.nativeName)},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("ready"), ready},
            {QStringLiteral("active"), active},
            {QStringLiteral("trailing"), active  ? QStringLiteral("none")
                                         : ready ? QStringLiteral("delete")
                                                 : QStringLiteral("download")}};
    }
    return rows;
}

// Gathers the state outside the rows into one value. A missing error becomes an empty string.
VoicePacksView VoiceSettingsModel::packs() const
{
    VoicePacksView v;
    v.subtitle = kokoroPacksSubtitle();
    v.downloading = m_kokoroDownloading;
    v.progress = m_kokoroProgress;
    v.error = m_kokoroError.value_or(QString());
    v.ready = m_kokoroReady;
    v.hasVoices = kokoroHasVoices();
    v.speakerValue = TtsLanguageCatalog::speakerDisplayName(int(current().voiceKokoroSpeakerId));
    v.remoteConnected = m_remoteKokoroConnected;
    v.remoteChecking = m_remoteKokoroChecking;
    v.remoteTitle = m_remoteKokoroConnected ? text("voiceRemoteKokoroConnected") : text("voiceRemoteKokoroNotFound");
    return v;
}
