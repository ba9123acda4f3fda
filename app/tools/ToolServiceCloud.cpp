// The built-in tools' work handed to the cloud service's workers: the hosted
// web search, page reading and the code sandbox.
#include "tools/ToolService.h"

#include "services/cloud/CloudBackend.h"
#include "tools/CloudToolTasks.h"

#include <QDebug>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using json = nlohmann::ordered_json;

bool ToolService::_cloudToolTasksAvailable()
{
    // The order matters: instance() is not touched until ready() has said yes.
    return CloudBackend::ready() && CloudBackend::instance().servesToolTasks();
}

bool ToolService::webSearchHasSource(const std::optional<QString> &searxngUrl)
{
    // An address of nothing but spaces counts as unset, so in that case the answer depends on the
    // workers alone.
    return (searxngUrl && !searxngUrl->trimmed().isEmpty()) || _cloudToolTasksAvailable();
}

// Returns an empty optional both when no worker is available and when the search fails. _webSearch
// treats the two alike and moves on, so the reason for a failure appears only in the log.
QCoro::Task<std::optional<QString>> ToolService::_premiumWebSearch(QString query, qint64 numResults)
{
    if (!_cloudToolTasksAvailable()) co_return std::nullopt;
    qInfo().noquote() << QStringLiteral("🔍 TRYING PREMIUM SEARCH...");
    std::optional<QString> result;
    try {
        result = co_await CloudToolTasks::search(query, numResults);
        qInfo().noquote() << QStringLiteral("✅ PREMIUM SEARCH SUCCESS");
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ PREMIUM SEARCH FAILED: ") + QString::fromUtf8(e.what());
    }
    co_return result;
}

// Has three outcomes: the page text, an explanation that ends the read, or an empty optional that
// sends _readUrl on to the direct read.
QCoro::Task<std::optional<QString>> ToolService::_premiumReadUrl(QString url)
{
    if (!_cloudToolTasksAvailable()) co_return std::nullopt;
    QString failure;
    try {
        QString result = co_await CloudToolTasks::readUrl(url);
        co_return result;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    qWarning().noquote() << QStringLiteral("⚠️ Premium read_url failed, falling back to direct: ") + failure;
    // Lowered so that "Parse Error" matches as well. A failure with none of these marks, such as a
    // timeout, falls through to the empty optional.
    const QString lower = failure.toLower();
    if (lower.contains(QLatin1String("header overflow")) || lower.contains(QLatin1String("parse error")) ||
        lower.contains(QLatin1String("enomem"))) {
        // Reading it from here would hit the same broken headers.
        co_return QStringLiteral("Could not fetch %1 (the site returned oversized or invalid HTTP headers). Do not "
                                 "retry this URL. Answer the user using any earlier web_search results.")
            .arg(url);
    }
    co_return std::nullopt;
}

QCoro::Task<QString> ToolService::_runCode(json arguments, QString sandboxUrl)
{
    // The user's own sandbox is enough by itself; the workers matter only when no address is set.
    if (sandboxUrl.isEmpty() && !_cloudToolTasksAvailable())
        co_return QStringLiteral("Error: Code Sandbox is not available in this build.");
    const auto text = [&arguments](const char *key) {
        const auto it = arguments.find(key);
        if (it == arguments.end() || it->is_null()) return QString();
        if (!it->is_string()) {
            throw std::runtime_error(
                QStringLiteral("Exception: argument \"%1\" must be text").arg(QLatin1String(key)).toStdString());
        }
        return QString::fromStdString(it->get<std::string>());
    };
    // Only the language is trimmed. The code is passed on as written, since leading spaces have
    // meaning in Python, and is trimmed just for the emptiness test.
    const QString language = text("language").trimmed();
    const QString code = text("code");
    if (language.isEmpty() || code.trimmed().isEmpty()) {
        co_return QStringLiteral("Error: run_code requires language and code.");
    }
    qint64 timeout = 12;
    const auto given = arguments.find("timeout_sec");
    if (given != arguments.end() && !given->is_null()) {
        if (!given->is_number()) throw std::runtime_error("Exception: argument \"timeout_sec\" must be a number");
        const double seconds = given->get<double>();
        // Fractions are dropped and the result is held to 5 to 20: 7.9 gives 7, 2 gives 5 and 90
        // gives 20. Clamping before the cast matters because converting a double too large for
        // qint64 is undefined.
        timeout = std::isfinite(seconds) ? static_cast<qint64>(std::clamp(std::trunc(seconds), 5.0, 20.0)) : 12;
    }
    qInfo().noquote() << QStringLiteral("🧪 RUN_CODE lang=%1 chars=%2").arg(language).arg(code.size());
    QString failure;
    try {
        // A configured sandbox is the only one tried: if it fails, the code is not sent to the
        // workers instead.
        if (!sandboxUrl.isEmpty()) {
            QString output = co_await _runCodeInSandbox(sandboxUrl, code, language, timeout);
            co_return output;
        }
        QString output = co_await CloudToolTasks::runCode(code, language, timeout);
        co_return output;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Thrown on for executeTool to catch, with the same prefix that failTool adds.
    throw std::runtime_error(QString(QStringLiteral("Exception: ") + failure).toStdString());
}
