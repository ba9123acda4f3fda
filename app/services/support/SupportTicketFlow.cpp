/*
 * Turns an error or a new idea into the data for the submission dialog and announces the result
 * through signals. For an error, offerTicket answers what it can at once and marks the fingerprint
 * as in flight; prepare then runs on the event loop, searches for a duplicate, writes the log and
 * emits either the existing report or a draft. The uncaught-error prompt leads into the same path
 * through reportLastError. Each path through prepare that emits a result first releases the
 * fingerprint.
 */
#include "services/support/SupportTicketFlow.h"

#include "l10n/AppLocalizations.h"
#include "services/cloud/CloudBackend.h"
#include "services/community/FeatureRequestRows.h"
#include "services/community/FeatureRequestService.h"
#include "services/logging/ErrorReportService.h"
#include "utils/LocalhostConnectionError.h"

#include <QDebug>
#include <QTimer>

#include <exception>

QVariantMap SupportTicketFlow::Draft::toVariant() const
{
    // A missing fingerprint becomes an empty string here, so the receiver sees every key in each
    // draft.
    return QVariantMap{{QStringLiteral("title"), title},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("category"), FeatureCategories::name(category)},
                       {QStringLiteral("files"), files},
                       {QStringLiteral("fromError"), fromError},
                       {QStringLiteral("errorFingerprint"), errorFingerprint.value_or(QString())}};
}

SupportTicketFlow &SupportTicketFlow::instance()
{
    static SupportTicketFlow flow;
    return flow;
}

SupportTicketFlow::SupportTicketFlow(QObject *parent) : QObject(parent) {}

void SupportTicketFlow::resetForTests()
{
    m_inFlight.clear();
    m_lastPrompt.reset();
    m_clock = {};
    m_backend = nullptr;
}

SupportTicketFlow::Outcome SupportTicketFlow::openFromError(const QString &error, const std::optional<QString> &detail,
                                                            const std::optional<QString> &stack)
{
    return instance().offerTicket(error, detail, stack);
}

SupportTicketFlow::Outcome SupportTicketFlow::offerTicket(const QString &error, const std::optional<QString> &detail,
                                                          const std::optional<QString> &stack)
{
    // Detail and stack join the text for the two checks below, so a telltale phrase in either one
    // counts. Fingerprint and title come from the error text alone.
    QStringList parts{error};
    if (detail && !detail->isEmpty()) parts.append(*detail);
    if (stack && !stack->isEmpty()) parts.append(*stack);
    const QString joined = parts.join(QLatin1Char('\n'));
    AppLocalizations &l10n = AppLocalizations::instance();
    // Tested before the ignorable check, so an error that matches both still gets its explanation.
    if (LocalhostConnectionError::matches(joined))
        return {.opened = false, .notice = l10n.text(QStringLiteral("localhostConnectionHelp"))};
    // The default Outcome has no notice: the caller stays silent.
    if (ErrorReportService::isIgnorable(joined)) return {};
    if (!CloudBackend::ready() && !m_backend)
        return {.opened = false, .notice = l10n.text(QStringLiteral("supportUnavailable"))};
    const QString fingerprint = ErrorReportService::errorFingerprint(error);
    const QString title = ErrorReportService::suggestedTitle(error);
    // An error without a fingerprint skips the guard, since unrelated errors would otherwise block
    // one another under the same empty key.
    if (!fingerprint.isEmpty()) {
        if (m_inFlight.contains(fingerprint))
            return {.opened = false, .notice = l10n.text(QStringLiteral("supportTicketAlreadySending"))};
        m_inFlight.insert(fingerprint);
    }
    // The search and the log wait for the next turn, so the tap returns at once
    // and a second tap meanwhile meets the guard above.
    QTimer::singleShot(0, this, [this, error, detail, stack, fingerprint, title] {
        prepare(error, detail, stack, fingerprint, title);
    });
    return {.opened = true};
}

// The parameters are taken by value because the coroutine can outlive the timer callback that
// starts it, along with that callback's captures.
QCoro::Task<void> SupportTicketFlow::prepare(QString error, std::optional<QString> detail, std::optional<QString> stack,
                                             QString fingerprint, QString title)
{
    FeatureRequestService service(m_backend);
    std::optional<FeatureRequest> duplicate;
    try {
        duplicate = co_await service.findOpenDuplicateBug(fingerprint, title);
    } catch (const std::exception &e) {
        // A failed search leaves duplicate empty, so the user still gets the dialog.
        qDebug().noquote() << QStringLiteral("⚠️ Duplicate bug check failed: ") + QString::fromUtf8(e.what());
    }
    if (duplicate) {
        // Released before the signal, so a directly connected slot that offers the same error
        // again is not told it is already sending.
        m_inFlight.remove(fingerprint);
        Q_EMIT existingReportFound(FeatureRequestRows::toVariant(*duplicate));
        co_return;
    }
    Draft draft;
    try {
        // If writing throws, files stays empty and the ticket opens without a log.
        draft.files = {ErrorReportService::instance().writeLogFile(detail, error, stack)};
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("⚠️ Could not write error log: ") + QString::fromUtf8(e.what());
    }
    draft.title = title;
    draft.description = AppLocalizations::instance().text(QStringLiteral("supportTicketPrefillDescription"));
    draft.category = FeatureCategory::bugFix;
    draft.fromError = true;
    if (!fingerprint.isEmpty()) draft.errorFingerprint = fingerprint;
    m_inFlight.remove(fingerprint);
    Q_EMIT dialogRequested(draft.toVariant());
}

void SupportTicketFlow::open(const Draft &draft)
{
    // There is no Outcome to return on this path, so the notice goes out as a signal. A back-end
    // set by tests counts as available.
    if (!CloudBackend::ready() && !m_backend) {
        Q_EMIT notice(QStringLiteral("cloud_off"),
                      AppLocalizations::instance().text(QStringLiteral("supportUnavailable")));
        return;
    }
    Q_EMIT dialogRequested(draft.toVariant());
}

void SupportTicketFlow::openNewRequest()
{
    open(Draft{});
}

void SupportTicketFlow::scheduleUncaughtPrompt()
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    // With a prompt at 0 ms, a call at 29,999 ms is dropped and one at 30,000 ms passes. Dropped
    // calls leave m_lastPrompt alone, so a steady run of errors cannot extend the wait.
    if (m_lastPrompt && m_lastPrompt->msecsTo(now) < 30'000) return;
    m_lastPrompt = now;
    QTimer::singleShot(0, this, [this] {
        const std::optional<QString> last = ErrorReportService::instance().lastError();
        // Only a recorded, ignorable error suppresses the prompt; with none recorded it still
        // appears, and reportLastError supplies a fallback text.
        if (last && ErrorReportService::isIgnorable(*last)) return;
        AppLocalizations &l10n = AppLocalizations::instance();
        Q_EMIT uncaughtPromptRequested(l10n.text(QStringLiteral("uncaughtErrorSnack")),
                                       l10n.text(QStringLiteral("reportToSupport")));
    });
}

void SupportTicketFlow::reportLastError()
{
    const ErrorReportService &errors = ErrorReportService::instance();
    const Outcome outcome =
        offerTicket(errors.lastError().value_or(QStringLiteral("Uncaught error")), std::nullopt, errors.lastStack());
    // A ticket under preparation and an ignorable error both come back without a notice, so
    // nothing is shown for them here.
    if (outcome.notice) Q_EMIT notice(outcome.noticeIcon, *outcome.notice);
}
