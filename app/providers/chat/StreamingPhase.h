#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Maps the many status lines of a running reply to a short list of canonical
// phases, and keeps the per-reply phase log that the chat screen shows.
class StreamingPhase
{
public:
    StreamingPhase() = delete;

    static std::optional<QString> canonical(const QString &status);
    static bool isConnecting(const std::optional<QString> &status);
    static bool isConnecting(const QString &status) { return isConnecting(std::optional<QString>(status)); }
    static bool shouldRecord(const QStringList &log, const QString &phase);
    static void record(QStringList &log, const QString &phase);
    // Shows `next` as the status line and records its phase; none clears both.
    static void setStatus(std::optional<QString> &status, QStringList &log, const std::optional<QString> &next);
    // The target named by a "Connecting to …" status.
    static QString connectingTarget(const QString &status);
};
