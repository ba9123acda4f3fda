/*
 * Drives the import screen for voice packs: a link goes to the importer, which downloads and
 * inspects the pack, and the inspected result then feeds the preview and the published catalogue
 * entry. Each plain slot starts a coroutine and drops its task, so results come back through
 * member fields, the changed() signal and message(). Download, preview and publish share m_busy,
 * which lets one of them run at a time. The coroutines hold a QPointer to the model and test it
 * after waiting, because the screen may be gone by then. The inspected pack itself stays in the
 * importer and is not copied here.
 */
#include "screens/voicesettings/AdminVoiceImportModel.h"

#include "l10n/L10nText.h"
#include "services/cloud/CloudBackend.h"
#include "services/community/FeatureRequestService.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/speech/VoiceCatalog.h"
#include "services/speech/VoicePackImportService.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QPointer>

#include <exception>

namespace
{
// Returns a reference to the pointer slot, so the same function serves for reading and for
// setBackendForTests. The slot stays null until a backend is set, and that null is what the
// services here are built with.
CloudBackend *&voiceImportBackend()
{
    static CloudBackend *backend = nullptr;
    return backend;
}
VoicePackImportService *&voiceImporterForTests()
{
    static VoicePackImportService *importer = nullptr;
    return importer;
}
// The default address is read from SpeechDownloads on the first call only; after that the string
// changes just through setReleasePageUrl.
QString &releasePage()
{
    static QString url = SpeechDownloads::ttsReleasePage();
    return url;
}
// The keys serve twice: as the choices given to QML and as the test in runDownload of whether a
// detected language can be selected. "other" must stay in the table, since runDownload falls back
// to it.
const QList<std::pair<const char *, const char *>> &voiceLanguages()
{
    static const QList<std::pair<const char *, const char *>> table{
        {"en", "English"}, {"de", "German"},   {"es", "Spanish"}, {"fr", "French"},  {"ru", "Russian"},
        {"zh", "Chinese"}, {"ja", "Japanese"}, {"ko", "Korean"},  {"it", "Italian"}, {"pt", "Portuguese"},
        {"nl", "Dutch"},   {"pl", "Polish"},   {"ar", "Arabic"},  {"hi", "Hindi"},   {"other", "Other"}};
    return table;
}
// Removes a leading "Exception: ", which is 11 characters long, so "Exception: no model found" is
// shown as "no model found". Text without that prefix is kept whole.
QString importErrorText(const std::exception &e)
{
    QString text = QString::fromUtf8(e.what());
    if (text.startsWith(QLatin1String("Exception: "))) text.remove(0, 11);
    return text;
}
} // namespace

AdminVoiceImportModel::AdminVoiceImportModel(QObject *parent) : QObject(parent) {}

void AdminVoiceImportModel::setBackendForTests(CloudBackend *backend)
{
    voiceImportBackend() = backend;
}

void AdminVoiceImportModel::setImporterForTests(VoicePackImportService *importer)
{
    voiceImporterForTests() = importer;
}

void AdminVoiceImportModel::setReleasePageUrl(const QString &url)
{
    releasePage() = url;
}

VoicePackImportService &AdminVoiceImportModel::importer() const
{
    return voiceImporterForTests() ? *voiceImporterForTests() : VoicePackImportService::instance();
}

void AdminVoiceImportModel::setLanguage(const QString &language)
{
    if (language == m_language) return;
    m_language = language;
    Q_EMIT changed();
}

void AdminVoiceImportModel::setDisplayName(const QString &name)
{
    if (name == m_displayName) return;
    m_displayName = name;
    Q_EMIT changed();
}

// Switches to megabytes at 1048576 bytes: 1572864 gives "1.5 MB", while 1536 is rounded to whole
// kilobytes and gives "2 KB". Sizes under 512 bytes come out as "0 KB".
QString AdminVoiceImportModel::formatBytes(qint64 bytes)
{
    if (bytes >= 1048576) return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(qRound64(double(bytes) / 1024.0)) + QStringLiteral(" KB");
}

QVariantList AdminVoiceImportModel::languages() const
{
    QVariantList out;
    for (const auto &[key, label] : voiceLanguages()) {
        out.append(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                               {QStringLiteral("label"), QString::fromLatin1(label)}});
    }
    return out;
}

// Built afresh from the importer on each read, so whoever changes the inspected pack has to emit
// changed() afterwards, as runDownload and runDiscard do.
QVariantMap AdminVoiceImportModel::pack() const
{
    const auto &p = importer().inspected();
    if (!p) return {};
    return QVariantMap{{QStringLiteral("engine"), p->engine},
                       {QStringLiteral("id"), p->suggestedId},
                       {QStringLiteral("locale"), p->locale.value_or(QString())},
                       {QStringLiteral("sizeText"), formatBytes(p->totalSizeBytes)}};
}

void AdminVoiceImportModel::checkAccess()
{
    runCheckAccess();
}

QCoro::Task<void> AdminVoiceImportModel::runCheckAccess()
{
    QPointer<AdminVoiceImportModel> self(this);
    // The service is a local of the coroutine, so it lives in the coroutine's frame and outlasts
    // the wait below.
    FeatureRequestService roles(voiceImportBackend());
    const bool allowed = co_await roles.isModerator();
    if (!self) co_return;
    // Both fields are set before the one signal, so a binding does not see the access as known
    // with an outdated answer.
    m_accessKnown = true;
    m_accessAllowed = allowed;
    Q_EMIT changed();
    if (allowed) co_await runReload();
}

// Called by the progress function of runDownload. From 0.85 upwards the text says extracting, so
// 0.84 still reads as downloading and 0.85 does not.
void AdminVoiceImportModel::reportProgress(double fraction)
{
    m_progress = fraction;
    m_status = l10nText(fraction >= 0.85 ? "downloadExtracting" : "downloadInProgress");
    Q_EMIT changed();
}

void AdminVoiceImportModel::download(const QString &link)
{
    runDownload(link);
}

// The link is taken by value because the coroutine outlives the call to download(), whose
// reference may be gone after the first wait. Failures derived from std::exception end up in
// m_error, and the busy flag is released on both paths.
QCoro::Task<void> AdminVoiceImportModel::runDownload(QString link)
{
    if (m_busy) co_return;
    QPointer<AdminVoiceImportModel> self(this);
    // Set before the first wait, so a second tap meets the check above and returns without
    // starting anything.
    m_busy = true;
    m_error.clear();
    m_status = l10nText("downloadInProgress");
    m_progress = 0;
    Q_EMIT changed();
    // Captures the guarded pointer instead of this: the importer may still report progress after
    // the model is destroyed, and such a call then does nothing.
    std::function<void(double)> progress = [self](double f) {
        if (self) self->reportProgress(f);
    };
    try {
        const VoicePackInspectResult result = co_await importer().importFromUrl(link, progress);
        if (!self) co_return;
        m_displayName = result.suggestedDisplayName;
        // A detected language outside the table becomes "other": "ru" is kept, while "tr" is not
        // listed and selects "other". runPublish later turns "other" back into the detected code.
        bool known = false;
        for (const auto &[key, label] : voiceLanguages()) {
            known = known || result.detectedLanguage == QLatin1String(key);
        }
        m_language = known ? result.detectedLanguage : QStringLiteral("other");
        m_status = QStringLiteral("Ready · ") + result.engine.toUpper() + QStringLiteral(" · ") +
                   formatBytes(result.totalSizeBytes);
    } catch (const std::exception &e) {
        if (!self) co_return;
        m_error = importErrorText(e);
        m_status.clear();
    }
    m_busy = false;
    Q_EMIT changed();
}

void AdminVoiceImportModel::preview(const QString &text)
{
    runPreview(text);
}

QCoro::Task<void> AdminVoiceImportModel::runPreview(QString text)
{
    if (m_busy) co_return;
    QPointer<AdminVoiceImportModel> self(this);
    m_busy = true;
    m_error.clear();
    m_status = QStringLiteral("Generating preview…");
    Q_EMIT changed();
    try {
        co_await importer().preview(text.trimmed());
        // The model may have been destroyed during the wait, so members are touched only under
        // this test, here and in the handler below.
        if (self) m_status = QStringLiteral("Playing preview");
    } catch (const std::exception &e) {
        if (self) m_error = importErrorText(e);
    }
    if (!self) co_return;
    m_busy = false;
    Q_EMIT changed();
}

void AdminVoiceImportModel::publish()
{
    runPublish();
}

QCoro::Task<void> AdminVoiceImportModel::runPublish()
{
    // This refers to the importer's own data, so everything needed from the pack is read before
    // the first wait, when the importer's state could change.
    const auto &p = importer().inspected();
    if (!p || m_busy) co_return;
    QPointer<AdminVoiceImportModel> self(this);
    m_busy = true;
    m_error.clear();
    m_status = QStringLiteral("Publishing to catalog…");
    Q_EMIT changed();
    // "other" is only a choice on the screen, not a language to publish. With a detected "tr" and
    // "other" selected, the entry is built with "tr".
    const QString language = m_language == u"other" ? p->detectedLanguage : m_language;
    try {
        const VoiceCatalogEntry entry = importer().buildCatalogEntry(language, p->locale, m_displayName);
        VoiceCatalogService catalog(voiceImportBackend());
        co_await catalog.publish(entry);
        if (self) {
            Q_EMIT message(QStringLiteral("Published “") + entry.name + QStringLiteral("” to voice catalog"));
            m_status = QStringLiteral("Published");
            // Still busy while the list reloads, so no download, preview or further publish starts
            // until the new entry has been fetched.
            co_await runReload();
        }
    } catch (const std::exception &e) {
        if (self) m_error = importErrorText(e);
    }
    if (!self) co_return;
    m_busy = false;
    Q_EMIT changed();
}

void AdminVoiceImportModel::discard()
{
    runDiscard();
}

// The fields are cleared only after the importer has dropped its staged files, so the changed() at
// the end makes QML read pack() again at the right moment.
QCoro::Task<void> AdminVoiceImportModel::runDiscard()
{
    QPointer<AdminVoiceImportModel> self(this);
    co_await importer().discardStaging();
    if (!self) co_return;
    m_status.clear();
    m_error.clear();
    m_progress = 0;
    m_displayName.clear();
    Q_EMIT changed();
}

void AdminVoiceImportModel::deleteEntry(const QString &id, const QString &name)
{
    runDelete(id, name);
}

QCoro::Task<void> AdminVoiceImportModel::runDelete(QString id, QString name)
{
    QPointer<AdminVoiceImportModel> self(this);
    try {
        VoiceCatalogService catalog(voiceImportBackend());
        co_await catalog.remove(id);
        if (!self) co_return;
        // runReload handles its own std::exception failures, so a list that cannot be fetched does
        // not turn a finished deletion into an error message.
        co_await runReload();
        if (self) Q_EMIT message(QStringLiteral("Deleted “") + name + QStringLiteral("”"));
    } catch (const std::exception &e) {
        if (self) Q_EMIT message(importErrorText(e));
    }
}

void AdminVoiceImportModel::reloadCatalog()
{
    runReload();
}

// Rows are collected in a local list and swapped in at the end. When the fetch fails, the previous
// catalogue stays on screen and the failure goes only to the debug log.
QCoro::Task<void> AdminVoiceImportModel::runReload()
{
    QPointer<AdminVoiceImportModel> self(this);
    try {
        VoiceCatalogService catalog(voiceImportBackend());
        const QList<VoiceCatalogEntry> entries = co_await catalog.fetchAll();
        if (!self) co_return;
        QVariantList rows;
        for (const VoiceCatalogEntry &e : entries) {
            // Two lines of text: language, optional locale and engine, then the download address.
            // For example "en · en_US · piper" above the link, or "en · piper" without a locale.
            QString subtitle = e.language;
            if (e.locale) subtitle += QStringLiteral(" · ") + *e.locale;
            subtitle += QStringLiteral(" · ") + e.engine + u'\n' + e.downloadUrl;
            rows.append(QVariantMap{{QStringLiteral("id"), e.id},
                                    {QStringLiteral("name"), e.name},
                                    {QStringLiteral("subtitle"), subtitle}});
        }
        m_catalog = rows;
        Q_EMIT changed();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("AdminVoiceImport: catalog load failed: ") + QString::fromUtf8(e.what());
    }
}

void AdminVoiceImportModel::copyReleasePage()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard || releasePage().isEmpty()) return;
    clipboard->setText(releasePage());
    // Said only once the address is there to paste.
    if (clipboard->text() != releasePage()) return;
    Q_EMIT message(QStringLiteral("Release page URL copied — open in browser and paste a .tar.bz2 asset link"));
}
