#include "services/support/SupportTicketFlow.h"

#include "l10n/AppLocalizations.h"
#include "services/logging/ErrorReportService.h"
#include "utils/LocalhostConnectionError.h"

#include <QDebug>
#include <QDir>

#include <exception>

SupportTicketFlow::Outcome SupportTicketFlow::openFromError(const QString &error, const std::optional<QString> &detail)
{
    const QString joined = detail && !detail->isEmpty() ? error + QLatin1Char('\n') + *detail : error;
    if (LocalhostConnectionError::matches(joined)) {
        return {.opened = false,
                .notice = AppLocalizations::instance().text(QStringLiteral("localhostConnectionHelp"))};
    }
    if (ErrorReportService::isIgnorable(joined)) return {};
    // Until the ticket form exists the user is told where the report is, so
    // they can attach it themselves; a report that could not be written says so.
    AppLocalizations &l10n = AppLocalizations::instance();
    try {
        const QString file = ErrorReportService::instance().writeLogFile(detail, error, std::nullopt);
        qInfo().noquote() << QStringLiteral("🎫 Support report written: ") + file;
        return {.opened = true,
                .notice = l10n.format(QStringLiteral("supportReportWritten"),
                                      {{QStringLiteral("path"), QDir::toNativeSeparators(file)}}),
                .noticeIcon = QStringLiteral("check_circle")};
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        qWarning().noquote() << QStringLiteral("⚠️ Could not write error log: ") + reason;
        return {.opened = false,
                .notice = l10n.format(QStringLiteral("supportReportFailed"), {{QStringLiteral("reason"), reason}}),
                .noticeIcon = QStringLiteral("error")};
    }
}
