#include "services/support/SupportTicketFlow.h"

#include "l10n/AppLocalizations.h"
#include "services/logging/ErrorReportService.h"
#include "utils/LocalhostConnectionError.h"

#include <QDebug>

#include <exception>

SupportTicketFlow::Outcome SupportTicketFlow::openFromError(const QString &error, const std::optional<QString> &detail)
{
    const QString joined = detail && !detail->isEmpty() ? error + QLatin1Char('\n') + *detail : error;
    if (LocalhostConnectionError::matches(joined)) {
        return {.opened = false,
                .notice = AppLocalizations::instance().text(QStringLiteral("localhostConnectionHelp"))};
    }
    if (ErrorReportService::isIgnorable(joined)) return {};
    try {
        const QString file = ErrorReportService::instance().writeLogFile(detail, error, std::nullopt);
        qInfo().noquote() << QStringLiteral("🎫 Support report written: ") + file;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Could not write error log: ") + QString::fromUtf8(e.what());
    }
    return {.opened = true, .notice = std::nullopt};
}
