#pragma once

#include <QSet>
#include <QString>

#include <optional>

// The pure parts of finding leftover llama-server processes.
class SidecarPort
{
public:
    SidecarPort() = delete;

    // Process ids (decimal numbers above 1) in a text of words.
    static QSet<qint64> parseLsofPids(const QString &text);
    // Whether a process's command (a path, possibly quoted) names llama-server.
    static bool commandIsLlamaServer(const std::optional<QString> &command);
};
