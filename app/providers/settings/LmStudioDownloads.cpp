/*
 * Follows a model download that LM Studio itself runs, so the app only keeps the job id and asks
 * for the status. A new request and a job id read back from the preferences both lead into the
 * same poll loop, which stores the status and notifies the owner until the job ends, is cancelled,
 * is replaced or fails too often. Loop and cancel meet in m_isDownloading: clearing it stops the
 * polling. Coroutines here can outlive the object, so they test a QPointer after a wait before
 * touching members.
 */
#include "providers/settings/LmStudioDownloads.h"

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

const QString kLmStudioDownloadJobKey = u"lm_studio_download_job_id"_s;
const QString kLmStudioDownloadLabelKey = u"lm_studio_download_label"_s;
constexpr int kLmStudioDownloadMaxFailures = 5;

QVariantMap downloadJsonToVariant(const json &value)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(value.dump())).toVariant().toMap();
}

std::optional<double> downloadNumber(const QVariantMap &map, const char *key)
{
    const QVariant v = map.value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // QVariant would turn the text "12" into 12 and true into 1, so strings and booleans are
    // refused and only real JSON numbers count.
    if (!ok || v.typeId() == QMetaType::QString || v.typeId() == QMetaType::Bool) return std::nullopt;
    return d;
}

} // namespace

LmStudioDownloads::LmStudioDownloads(Owner owner, QObject *parent) : QObject(parent), m_owner(std::move(owner)) {}

LmStudioDownloads::~LmStudioDownloads() = default;

QString LmStudioDownloads::progressText(const QVariantMap &status)
{
    const auto downloaded = downloadNumber(status, "downloaded_bytes");
    const auto total = downloadNumber(status, "total_size_bytes");
    // A missing size or a total of zero counts as no progress, which also avoids dividing by zero.
    // With 512 of 2048 bytes the ratio is 0.25 and the text "25%"; 0.6 % rounds up to "1%".
    const double progress = downloaded && total && *total > 0 ? *downloaded / *total : 0.0;
    const long long percent = std::llround(progress * 100.0);
    if (percent < 1) return l10nText("downloadInProgress");
    return QString::number(percent) + u'%';
}

QCoro::Task<QVariantMap> LmStudioDownloads::downloadModel(QString modelRef, std::optional<QString> label,
                                                          std::optional<QString> quantization)
{
    QPointer<LmStudioDownloads> self(this);
    m_label = label;
    json reply;
    QString failure;
    std::exception_ptr thrown;
    try {
        LMStudioService &client = m_owner.client();
        const AppSettings &settings = m_owner.settings();
        reply = co_await client.downloadModel(settings.apiToken.value_or(QString()), settings.serverUrl, modelRef,
                                              quantization);
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
        thrown = std::current_exception();
    }
    // The exception is passed on in both cases, but the owner is told only while this object
    // exists, since m_owner is gone with it.
    if (thrown) {
        if (self) {
            m_owner.setConnectionError(u"Failed to download model: "_s + failure);
            m_owner.notify();
        }
        std::rethrow_exception(thrown);
    }
    if (!self) co_return {};
    const QVariantMap result = downloadJsonToVariant(reply);
    if (result.value(u"status"_s).toString() == u"already_downloaded") co_return result;
    const QVariant jobId = result.value(u"job_id"_s);
    m_jobId = jobId.typeId() == QMetaType::QString ? std::optional<QString>(jobId.toString()) : std::nullopt;
    m_isDownloading = true;
    m_owner.notify();
    _persistJob();
    _pollStatus();
    co_return result;
}

QCoro::Task<void> LmStudioDownloads::_pollStatus()
{
    QPointer<LmStudioDownloads> self(this);
    if (!m_jobId) co_return;
    // Taking a new number makes the loop of an earlier job fail its comparison at the next check,
    // so two loops do not go on side by side.
    const quint64 generation = ++m_pollGeneration;
    int failures = 0;
    while (self && m_isDownloading && generation == m_pollGeneration) {
        if (LMStudioService::activeStreamClientCount() > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(s_streamWaitMs));
            continue;
        }
        QString failure;
        bool terminal = false;
        QString statusText;
        try {
            if (!m_jobId) throw std::runtime_error("no download job");
            LMStudioService &client = m_owner.client();
            const AppSettings &settings = m_owner.settings();
            const json reply =
                co_await client.getDownloadStatus(settings.apiToken.value_or(QString()), settings.serverUrl, *m_jobId);
            // A cancel or a newer job may have come during the request; storing this reply would
            // then bring back a status that no longer applies.
            if (!self || !m_isDownloading || generation != m_pollGeneration) co_return;
            m_status = downloadJsonToVariant(reply);
            m_owner.notify();
            statusText = m_status->value(u"status"_s).toString();
            terminal = lmStudioDownloadStatusIsTerminal(statusText);
        } catch (const std::exception &error) {
            failure = ErrorText::ofException(error);
        }
        if (!self) co_return;
        if (!failure.isEmpty()) {
            ++failures;
            clientLog(u"Status check failed ("_s + QString::number(failures) + u"): "_s + failure);
            // Five failures with no good reply between them end the polling: by default four
            // pauses of 2000 ms, 8 seconds plus the requests. The stored id goes too, so the next
            // start does not pick the job up again.
            if (failures >= kLmStudioDownloadMaxFailures) {
                m_isDownloading = false;
                _clearJob();
                m_owner.notify();
                co_return;
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(s_pollMs));
            continue;
        }
        if (terminal) {
            m_isDownloading = false;
            m_label.reset();
            _clearJob();
            m_owner.notify();
            if (statusText != u"cancelled" && statusText != u"canceled") co_await m_owner.loadModels();
            co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(s_pollMs));
        failures = 0;
    }
}

void LmStudioDownloads::_persistJob()
{
    if (m_jobId && !m_jobId->isEmpty()) {
        m_owner.writePreference(kLmStudioDownloadJobKey, *m_jobId);
        if (m_label) m_owner.writePreference(kLmStudioDownloadLabelKey, *m_label);
        return;
    }
    m_owner.removePreference(kLmStudioDownloadJobKey);
    m_owner.removePreference(kLmStudioDownloadLabelKey);
}

void LmStudioDownloads::_clearJob()
{
    // The members are emptied first because _persistJob() decides by m_jobId; the other order
    // would write the old id again.
    m_jobId.reset();
    m_label.reset();
    _persistJob();
}

void LmStudioDownloads::resumeIfNeeded()
{
    // The settings load calls this each time it runs, also on a reload, and a job already followed
    // must not get a second loop.
    if (m_isDownloading) return;
    const std::optional<QString> jobId = m_owner.readPreference(kLmStudioDownloadJobKey);
    if (!jobId || jobId->isEmpty()) return;
    m_jobId = jobId;
    m_label = m_owner.readPreference(kLmStudioDownloadLabelKey);
    m_isDownloading = true;
    m_owner.notify();
    _pollStatus();
}

QCoro::Task<bool> LmStudioDownloads::cancel()
{
    if (m_pendingCancel) {
        const bool shared = co_await qCoro(this, &LmStudioDownloads::cancelFinished);
        co_return shared;
    }
    QPointer<LmStudioDownloads> self(this);
    m_pendingCancel = true;
    const bool result = co_await _cancelImpl();
    if (!self) co_return result;
    // Cleared before the signal, so code that runs in answer to it can begin a new cancel instead
    // of waiting for one that has ended.
    m_pendingCancel = false;
    Q_EMIT cancelFinished(result);
    co_return result;
}

QCoro::Task<bool> LmStudioDownloads::_cancelImpl()
{
    QPointer<LmStudioDownloads> self(this);
    // When the answer is false, be it for want of a job, a failed request or a refusal, the job
    // state stays as it is and the poll loop goes on.
    if (!m_jobId || m_jobId->isEmpty() || !m_isDownloading) co_return false;
    bool accepted = false;
    try {
        LMStudioService &client = m_owner.client();
        const AppSettings &settings = m_owner.settings();
        accepted = co_await client.cancelDownload(settings.apiToken.value_or(QString()), settings.serverUrl, *m_jobId);
    } catch (const std::exception &error) {
        clientLog(u"SettingsProvider: cancel download failed: "_s + ErrorText::ofException(error));
        co_return false;
    }
    if (!self || !accepted) co_return false;
    m_isDownloading = false;
    m_status.reset();
    m_label.reset();
    _clearJob();
    m_owner.notify();
    co_return true;
}

QCoro::Task<QStringList> LmStudioDownloads::hfQuantizations(QString modelRef)
{
    // A full web address is passed on as it is, while "org/model" gets modelHubWebAddress put in
    // front.
    const QString ref = modelRef.startsWith(u"http"_s) ? modelRef : LMStudioService::modelHubWebAddress + modelRef;
    try {
        LMStudioService &client = m_owner.client();
        const AppSettings &settings = m_owner.settings();
        // Awaited inside the try block, so a failure arrives here, is logged and then passed on;
        // the caller cannot mistake it for an empty list.
        co_return co_await client.listHfDownloadQuantizations(settings.apiToken.value_or(QString()), settings.serverUrl,
                                                              ref);
    } catch (const std::exception &error) {
        clientLog(u"SettingsProvider: LM Studio HF quants failed: "_s + ErrorText::ofException(error));
        throw;
    }
}
