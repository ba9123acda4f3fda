// Downloads that LM Studio runs onto its own model folder: started, followed
// (also across a restart) and cancelled from here.
#include "providers/SettingsProvider.h"

#include "l10n/L10nText.h"
#include "services/http/ClientLog.h"
#include "services/lmstudio/LMStudioService.h"
#include "utils/ErrorText.h"

#include <QJsonDocument>
#include <QPointer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// Preference keys for the running job's id and label. _persistLmStudioDownloadJob writes and
// removes them, and _resumeLmStudioDownloadIfNeeded reads them back.
const QString kLmStudioDownloadJobKey = u"lm_studio_download_job_id"_s;
const QString kLmStudioDownloadLabelKey = u"lm_studio_download_label"_s;
// Limit on failed status checks in a row; a successful check that finds the job still running sets
// the count back to zero.
constexpr int kLmStudioDownloadMaxFailures = 5;

// Passes through JSON text to get from nlohmann's type to Qt's. A reply that is not a JSON object
// ends as an empty map, so later lookups find nothing instead of throwing.
QVariantMap downloadJsonToVariant(const json &value)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(value.dump())).toVariant().toMap();
}

// Gives nullopt for a missing, null or non-numeric value, so the caller can tell "not reported"
// from zero.
std::optional<double> downloadNumber(const QVariantMap &map, const char *key)
{
    const QVariant v = map.value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // QVariant would turn the text "12" into 12 and true into 1; the type test turns both away,
    // leaving real JSON numbers.
    if (!ok || v.typeId() == QMetaType::QString || v.typeId() == QMetaType::Bool) return std::nullopt;
    return d;
}

} // namespace

// Needs both byte counts and a total above zero, else progress stays 0.0 and nothing is divided by
// zero. 512 of 2048 bytes gives 0.25 and "25%"; 3 of 1000 rounds to 0, so the localized "in
// progress" text is shown instead of "0%".
QString SettingsProvider::lmStudioDownloadProgressText(const QVariantMap &status)
{
    const auto downloaded = downloadNumber(status, "downloaded_bytes");
    const auto total = downloadNumber(status, "total_size_bytes");
    const double progress = downloaded && total && *total > 0 ? *downloaded / *total : 0.0;
    const long long percent = std::llround(progress * 100.0);
    if (percent < 1) return l10nText("downloadInProgress");
    return QString::number(percent) + u'%';
}

// Asks LM Studio to start the download, then leaves the following to _pollDownloadStatus and hands
// the first reply back. The parameters are taken by value because the coroutine still needs them
// after it has been suspended. A failure reaches the user through m_connectionError and the caller
// through the rethrown exception.
QCoro::Task<QVariantMap> SettingsProvider::downloadModel(QString modelRef, std::optional<QString> label,
                                                         std::optional<QString> quantization)
{
    QPointer<SettingsProvider> self(this);
    m_lmStudioDownloadLabel = label;
    json reply;
    QString failure;
    std::exception_ptr thrown;
    try {
        _configureLmStudioClient();
        reply = co_await m_lmStudioService->downloadModel(m_settings.apiToken.value_or(QString()), m_settings.serverUrl,
                                                          modelRef, quantization);
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
        thrown = std::current_exception();
    }
    // The provider may have been destroyed during the await, so members are touched only while
    // self is set; the caller gets the exception either way.
    if (thrown) {
        if (self) {
            m_connectionError = u"Failed to download model: "_s + failure;
            notifyListeners();
        }
        std::rethrow_exception(thrown);
    }
    if (!self) co_return {};
    const QVariantMap result = downloadJsonToVariant(reply);
    // No job runs in this case, so the return comes before the downloading flag, the saved job and
    // the polling.
    if (result.value(u"status"_s).toString() == u"already_downloaded") co_return result;
    const QVariant jobId = result.value(u"job_id"_s);
    m_lmStudioDownloadJobId =
        jobId.typeId() == QMetaType::QString ? std::optional<QString>(jobId.toString()) : std::nullopt;
    m_isLmStudioDownloading = true;
    notifyListeners();
    _persistLmStudioDownloadJob();
    // Not awaited: the loop runs on by itself while the caller gets its reply at once. Its
    // failures therefore have to be handled inside the loop.
    _pollDownloadStatus();
    co_return result;
}

// Follows one job until it ends, is cancelled or fails too often. Both starters set the job id and
// m_isLmStudioDownloading first, since the loop leaves at once without them.
QCoro::Task<void> SettingsProvider::_pollDownloadStatus()
{
    QPointer<SettingsProvider> self(this);
    if (!m_lmStudioDownloadJobId) co_return;
    // A newer loop raises the number, and an older one stops when it next compares its own copy.
    // This keeps two loops from following downloads side by side.
    const quint64 generation = ++m_downloadPollGeneration;
    int failures = 0;
    // Self is tested first because the object may have gone during a sleep, and the members to the
    // right must not be read then.
    while (self && m_isLmStudioDownloading && generation == m_downloadPollGeneration) {
        // While a stream client is active no status request is sent. These waits neither add to
        // the failure count nor reset it.
        if (LMStudioService::activeStreamClientCount() > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(s_lmStudioStreamWaitMs));
            continue;
        }
        QString failure;
        bool terminal = false;
        QString statusText;
        try {
            if (!m_lmStudioDownloadJobId) throw std::runtime_error("no download job");
            _configureLmStudioClient();
            const json reply = co_await m_lmStudioService->getDownloadStatus(
                m_settings.apiToken.value_or(QString()), m_settings.serverUrl, *m_lmStudioDownloadJobId);
            // A cancel or a newer loop may have come in during the request; its late reply must
            // not overwrite the status they left.
            if (!self || !m_isLmStudioDownloading || generation != m_downloadPollGeneration) co_return;
            m_lmStudioDownloadStatus = downloadJsonToVariant(reply);
            notifyListeners();
            statusText = m_lmStudioDownloadStatus->value(u"status"_s).toString();
            terminal = lmStudioDownloadStatusIsTerminal(statusText);
        } catch (const std::exception &error) {
            failure = ErrorText::ofException(error);
        }
        if (!self) co_return;
        if (!failure.isEmpty()) {
            ++failures;
            clientLog(u"Status check failed ("_s + QString::number(failures) + u"): "_s + failure);
            // At the fifth failure in a row the job is forgotten, in the preferences too, so a
            // restart does not take it up again.
            if (failures >= kLmStudioDownloadMaxFailures) {
                m_isLmStudioDownloading = false;
                _clearLmStudioDownloadJob();
                notifyListeners();
                co_return;
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(s_lmStudioDownloadPollMs));
            continue;
        }
        if (terminal) {
            m_isLmStudioDownloading = false;
            m_lmStudioDownloadLabel.reset();
            _clearLmStudioDownloadJob();
            notifyListeners();
            // Both spellings of a cancelled status skip the reload. The other terminal statuses
            // refresh the model list, in which a finished download can then appear.
            if (statusText != u"cancelled" && statusText != u"canceled") co_await loadAvailableModels();
            co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(s_lmStudioDownloadPollMs));
        // Four failures followed by one good check start again from zero, so it takes five more in
        // a row to give up.
        failures = 0;
    }
}

// Makes the preferences match the members: a non-empty id is written, with its label if there is
// one, and a missing or empty id removes both keys. Without the store hooks it does nothing.
void SettingsProvider::_persistLmStudioDownloadJob()
{
    if (m_lmStudioDownloadJobId && !m_lmStudioDownloadJobId->isEmpty()) {
        if (m_services.store.writePreference) {
            m_services.store.writePreference(kLmStudioDownloadJobKey, *m_lmStudioDownloadJobId);
            if (m_lmStudioDownloadLabel)
                m_services.store.writePreference(kLmStudioDownloadLabelKey, *m_lmStudioDownloadLabel);
        }
        return;
    }
    if (m_services.store.removePreference) {
        m_services.store.removePreference(kLmStudioDownloadJobKey);
        m_services.store.removePreference(kLmStudioDownloadLabelKey);
    }
}

// The id has to be reset before the persist call, which then takes its removing branch. The
// downloading flag is left alone; the callers lower it themselves.
void SettingsProvider::_clearLmStudioDownloadJob()
{
    m_lmStudioDownloadJobId.reset();
    m_lmStudioDownloadLabel.reset();
    _persistLmStudioDownloadJob();
}

QCoro::Task<void> SettingsProvider::_resumeInterruptedDownloads()
{
    // LM Studio's job is followed again at once; the speech-model downloads
    // (their managers', reached through the hook) run beside it.
    _resumeLmStudioDownloadIfNeeded();
    if (m_services.models.resumeInterruptedDownloads) co_await m_services.models.resumeInterruptedDownloads();
}

void SettingsProvider::_resumeLmStudioDownloadIfNeeded()
{
    // A download already being followed keeps its place; the stored job is not read over it.
    if (!m_services.store.readPreference || m_isLmStudioDownloading) return;
    const std::optional<QString> jobId = m_services.store.readPreference(kLmStudioDownloadJobKey);
    if (!jobId || jobId->isEmpty()) return;
    m_lmStudioDownloadJobId = jobId;
    m_lmStudioDownloadLabel = m_services.store.readPreference(kLmStudioDownloadLabelKey);
    // Must be set before the polling starts, because the loop's condition tests it on entry.
    m_isLmStudioDownloading = true;
    notifyListeners();
    _pollDownloadStatus();
}

// Concurrent calls share one request: the first sends it, later ones wait for
// _lmStudioCancelFinished and return the same result.
QCoro::Task<bool> SettingsProvider::cancelLmStudioDownload()
{
    if (_pendingLmStudioCancel) {
        const bool shared = co_await qCoro(this, &SettingsProvider::_lmStudioCancelFinished);
        co_return shared;
    }
    QPointer<SettingsProvider> self(this);
    _pendingLmStudioCancel = true;
    const bool result = co_await _cancelLmStudioDownloadImpl();
    if (!self) co_return result;
    // Lowered before the signal goes out, so a listener that cancels again starts a new request
    // instead of waiting for a signal that has already passed.
    _pendingLmStudioCancel = false;
    Q_EMIT _lmStudioCancelFinished(result);
    co_return result;
}

// Returns false when there is no running job, when the request throws or when LM Studio does not
// accept it. In these cases the download state is kept and the polling goes on.
QCoro::Task<bool> SettingsProvider::_cancelLmStudioDownloadImpl()
{
    QPointer<SettingsProvider> self(this);
    if (!m_lmStudioDownloadJobId || m_lmStudioDownloadJobId->isEmpty() || !m_isLmStudioDownloading) co_return false;
    bool accepted = false;
    try {
        _configureLmStudioClient();
        accepted = co_await m_lmStudioService->cancelDownload(m_settings.apiToken.value_or(QString()),
                                                              m_settings.serverUrl, *m_lmStudioDownloadJobId);
    } catch (const std::exception &error) {
        clientLog(u"SettingsProvider: cancel download failed: "_s + ErrorText::ofException(error));
        co_return false;
    }
    if (!self || !accepted) co_return false;
    // Lowering the flag also ends the polling loop: it leaves at its next test, and a status reply
    // still on its way is dropped.
    m_isLmStudioDownloading = false;
    m_lmStudioDownloadStatus.reset();
    m_lmStudioDownloadLabel.reset();
    _clearLmStudioDownloadJob();
    notifyListeners();
    co_return true;
}

QCoro::Task<QStringList> SettingsProvider::getLmStudioHfQuantizations(QString modelRef)
{
    // A full web address is passed on as it is; a short reference such as "owner/model" gets the
    // hub's address put in front.
    const QString ref = modelRef.startsWith(u"http"_s) ? modelRef : LMStudioService::modelHubWebAddress + modelRef;
    try {
        _configureLmStudioClient();
        co_return co_await m_lmStudioService->listHfDownloadQuantizations(m_settings.apiToken.value_or(QString()),
                                                                          m_settings.serverUrl, ref);
    } catch (const std::exception &error) {
        clientLog(u"SettingsProvider: LM Studio HF quants failed: "_s + ErrorText::ofException(error));
        // Logged here but still passed on, so the caller can tell a failed lookup from an empty
        // list.
        throw;
    }
}
