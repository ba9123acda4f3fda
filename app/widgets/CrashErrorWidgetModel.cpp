/*
 * Sorts an error into one of a few known families, supplies the wording for it, and passes it on
 * to support or to the error log. setError() stores the exception and stack and picks the family;
 * body() and _report() later work from that stored state, so they describe the error set last.
 * handleBuildFailure() is the entry for a view that failed to build and ends in setError() as
 * well, while failureOf() finds out why a QML source does not compile.
 */
#include "widgets/CrashErrorWidgetModel.h"

#include "l10n/AppLocalizations.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/logging/ErrorReportService.h"
#include "services/logging/StartupErrorTag.h"
#include "utils/DroppedRequestBodyError.h"
#include "utils/HostInferenceError.h"
#include "utils/LocalhostConnectionError.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <nlohmann/json.hpp>
#include <stdexcept>

CrashErrorWidgetModel::CrashErrorWidgetModel(QObject *parent) : QObject(parent) {}

void CrashErrorWidgetModel::setError(const QString &exception, const QString &stack)
{
    m_exception = exception;
    m_stack = stack;
    // Wraps the text as a JSON string value and does not parse it, so an exception that contains
    // JSON still reaches the classifiers below as one string.
    const nlohmann::ordered_json e = exception.toStdString();
    m_localhost = LocalhostConnectionError::matches(exception);
    // Quiet is decided apart from the body: an ignorable error that is not about localhost still
    // goes through the checks below and gets its own text.
    m_quiet = m_localhost || ErrorReportService::isIgnorable(exception);
    // The first match wins. A text that fits both the localhost check and a later one gets the
    // localhost help, so the order of these branches is part of the result.
    if (m_localhost) {
        m_body = Body::localhost;
    } else if (const auto kind = HostInferenceError::classify(e)) {
        m_body = *kind == HostInferenceErrorKind::ggmlScheduler ? Body::ggmlScheduler : Body::terminated;
    } else if (DroppedRequestBodyError::matches(e)) {
        m_body = Body::droppedBody;
    } else {
        m_body = Body::error;
    }
    Q_EMIT changed();
}

QString CrashErrorWidgetModel::text(const char *key, const char *english) const
{
    // Without the text in the catalogue the English wording is shown.
    const QString found = AppLocalizations::instance().text(QLatin1String(key));
    // The key is plain Latin-1, but the English wordings contain long dashes, so they have to be
    // decoded as UTF-8.
    return found.isEmpty() ? QString::fromUtf8(english) : found;
}

QString CrashErrorWidgetModel::title() const
{
    return text("somethingWentWrong", "Something went wrong");
}

QString CrashErrorWidgetModel::buttonLabel() const
{
    return text("reportToSupport", "Send to support");
}

QString CrashErrorWidgetModel::body() const
{
    switch (m_body) {
    case Body::localhost:
        return text("localhostConnectionHelp",
                    "Can't connect to localhost. On a phone or tablet, localhost means this device — not your "
                    "computer. In Settings, use your computer's IP address instead.");
    case Body::ggmlScheduler:
        return text("ggmlSchedulerCrashBody",
                    "The model server crashed (llama.cpp scheduler). This isn't Parvel. Lower context length and max "
                    "tokens — very large values (for example 128k context) often cause this.");
    case Body::terminated:
        return text("generationTerminatedBody",
                    "LM Studio stopped the generation on your computer (the process was terminated).");
    case Body::droppedBody:
        return text("droppedChatBodyHelp",
                    "Parvel sent this chat, but it never reached LM Studio. If you run a proxy, tunnel, or extra URL "
                    "in front of LM Studio, try without it — or point Parvel straight at LM Studio (your computer's "
                    "IP, USB, or Connect).");
    // An error of no known family has no wording of its own; it leaves the switch and the raw
    // exception text is shown.
    case Body::error:
        break;
    }
    return m_exception;
}

QString CrashErrorWidgetModel::_report()
{
    try {
        // An empty stack is passed as nullopt, so the writer is told there is none. If writing
        // throws, the path is cleared, because m_reportFile could still hold the file of an
        // earlier report.
        m_reportFile = ErrorReportService::instance().writeLogFile(
            std::nullopt, m_exception, m_stack.isEmpty() ? std::nullopt : std::optional<QString>(m_stack));
    } catch (const std::exception &) {
        // The ticket goes on without the file.
        m_reportFile.clear();
    }
    // Both signals go out even when no file was written; receivers of reportRequested then get an
    // empty path.
    Q_EMIT reported();
    Q_EMIT reportRequested(m_exception, m_stack, m_reportFile);
    return m_reportFile;
}

QString CrashErrorWidgetModel::failureOf(const QUrl &source) const
{
    // There is an engine only if this object belongs to a QML context; one created in plain C++
    // gets an empty answer here.
    QQmlEngine *engine = qmlEngine(this);
    if (!engine || source.isEmpty()) return {};
    QQmlComponent component(engine, source);
    // An empty result means that no error is known at this moment. A source that is still loading,
    // such as one from the network, is not in the error state either.
    if (!component.isError()) return {};
    QStringList lines;
    for (const auto &error : component.errors())
        lines.append(error.toString());
    return lines.join(QLatin1Char('\n'));
}

bool CrashErrorWidgetModel::handleBuildFailure(const QString &exception, const QString &stack)
{
    // A tagged startup error is printed with its tag and displayed, but not captured by the error
    // service; false tells the caller so.
    if (const auto tag = startupErrorTag(exception, StartupErrorHook::errorView)) {
        debugPrint(*tag + exception);
        setError(exception, stack);
        return false;
    }
    ErrorReportService::instance().captureToolkitError(exception,
                                                       stack.isEmpty() ? std::nullopt : std::optional<QString>(stack));
    // Both paths set the error, so the view has something to show whichever value is returned.
    setError(exception, stack);
    return true;
}
