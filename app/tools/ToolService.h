#pragma once

#include "models/MemoryScope.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The built-in tools the chat engine offers a model and runs for it: web
// search through the user's SearXNG, reading a page as text, the current time
// and the code sandbox (through the cloud service's workers). Every failure comes back
// as a text the model and the user can read; nothing is thrown to the caller.
class ToolService
{
public:
    ToolService() = delete;

    // What one execution reads from the settings of the send.
    struct Context {
        qint64 searchResultsCount = 5;
        std::optional<QString> searxngUrl;
        bool preferSearxng = false;
        // The user's own servers: page reading may reach them on private addresses.
        QList<QUrl> trustedOrigins;
        // The user's code sandbox (an MCP server); empty: run_code goes to the cloud's workers.
        QString codeSandboxUrl;
        // Where memory writes go, and who hears of each change so the user can undo it.
        std::optional<QString> memoryPersonaId;
        MemoryScope memoryScope = MemoryScope::global;
        std::function<void(const struct MemoryEvent &)> onMemoryEvent;
    };

    // web_search (when included), read_url, run_code (when included).
    static nlohmann::ordered_json getAvailableTools(bool includeRunCode, bool includeWebSearch);
    static QCoro::Task<QString> executeTool(QString name, nlohmann::ordered_json arguments, Context context);

    static QString _sanitizeQuery(const QString &query);
    static QString _getCurrentTime(const QDateTime &local = QDateTime::currentDateTime());
    static QString _truncateContent(const QString &content, const QString &url);
    // A page's HTML reduced to readable text.
    static QString htmlToText(const QString &html);

    static QCoro::Task<QString> _webSearch(QString query, qint64 numResults, bool preferSearxng,
                                           std::optional<QString> searxngUrl);
    // Throws std::runtime_error with the failure text.
    static QCoro::Task<QString> _searxngSearch(QString query, qint64 numResults, QString baseUrl);
    static QCoro::Task<QString> _readUrl(QString url, QList<QUrl> trustedOrigins);

    // Whether a web search can run at all: a SearXNG address is set, or the
    // cloud's workers answer searches. Without either, web_search is not
    // offered to a model and the Tools page cannot turn it on.
    static bool webSearchHasSource(const std::optional<QString> &searxngUrl);

    // Work done by the cloud service's workers (ToolServiceCloud.cpp). Only
    // when a worker serves the store; none means: go on without it.
    static bool _cloudToolTasksAvailable();
    static QCoro::Task<std::optional<QString>> _premiumWebSearch(QString query, qint64 numResults);
    static QCoro::Task<std::optional<QString>> _premiumReadUrl(QString url);
    static QCoro::Task<QString> _runCode(nlohmann::ordered_json arguments, QString sandboxUrl = {});
    // The code run by the sandbox at this address (ToolServiceSandbox.cpp); throws
    // std::runtime_error with the sandbox's or the transport's failure text.
    static QCoro::Task<QString> _runCodeInSandbox(QString sandboxUrl, QString code, QString language,
                                                  qint64 timeoutSec);

    // save_memory, update_memory and delete_memory (ToolServiceMemory.cpp).
    static nlohmann::ordered_json memoryToolDefinitions();
    static bool isMemoryTool(const QString &name);
    static QCoro::Task<QString> _executeMemoryTool(QString name, nlohmann::ordered_json arguments, Context context);
};
