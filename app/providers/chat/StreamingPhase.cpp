/*
 * Reduces status texts to phases by matching parts of the lowercased text, and keeps those phases
 * as a log. setStatus drives this: canonical picks the phase, then record adds it if shouldRecord
 * agrees. A text without a phase still becomes the status but leaves the log as it is.
 */
#include "providers/chat/StreamingPhase.h"

namespace
{
const QString kLoadingModel = QStringLiteral("Loading model");
}

bool StreamingPhase::isConnecting(const std::optional<QString> &status)
{
    if (!status) return false;
    const QString lower = status->toLower();
    return lower.startsWith(QLatin1String("connecting to ")) && !lower.contains(QLatin1String("mcp"));
}

std::optional<QString> StreamingPhase::canonical(const QString &status)
{
    // The whole status is the phase here, so the log keeps the target's name. A connection to an
    // MCP server is excluded and ends up as "Using tools".
    if (isConnecting(status)) return status;
    const QString s = status.toLower();
    auto has = [&s](const char *needle) { return s.contains(QLatin1String(needle)); };
    if (has("starting chat") || has("session expired") || s == QLatin1String("complete") ||
        s == QLatin1String("cancelled") || has("model loaded")) {
        return std::nullopt;
    }
    if (has("loading model") || (has("loading ") && has("..."))) return kLoadingModel;
    if (has("processing prompt") || has("sending request") || has("generating response") ||
        s == QLatin1String("processing...")) {
        return QStringLiteral("Processing prompt");
    }
    if (has("thinking")) return QStringLiteral("Thinking");
    if (has("writing")) return QStringLiteral("Writing response");
    if (has("searching")) return QStringLiteral("Searching");
    if (has("tool") || has("mcp") || has("plugin")) return QStringLiteral("Using tools");
    return std::nullopt;
}

bool StreamingPhase::shouldRecord(const QStringList &log, const QString &phase)
{
    if (!log.isEmpty() && log.last() == phase) return false;
    // Loading is recorded only as the first phase; a load reported after "Processing prompt" is
    // left out.
    if (phase == kLoadingModel) {
        for (const QString &entry : log) {
            if (entry != kLoadingModel) return false;
        }
    }
    return true;
}

void StreamingPhase::record(QStringList &log, const QString &phase)
{
    // A connection step is replaced by the step that follows it.
    if (!log.isEmpty() && isConnecting(log.last()) && log.last() != phase) log.removeLast();
    // This check must follow the removal: with only "Connecting to X" in the log, "Loading model"
    // would otherwise be refused.
    if (shouldRecord(log, phase)) log.append(phase);
}

QString StreamingPhase::connectingTarget(const QString &status)
{
    static const int prefixLength = QStringLiteral("Connecting to ").size();
    QString text = status.trimmed();
    // The prefix is cut by length without being compared, so the status should already satisfy
    // isConnecting.
    if (text.size() >= prefixLength) text = text.mid(prefixLength);
    while (text.endsWith(QChar(0x2026)) || text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.trimmed();
}

void StreamingPhase::setStatus(std::optional<QString> &status, QStringList &log, const std::optional<QString> &next)
{
    if (!next) {
        status.reset();
        log.clear();
        return;
    }
    status = next;
    if (const std::optional<QString> phase = canonical(*next)) record(log, *phase);
}
