/*
 * Builds the debug entry for a tool result and prints it. logToolOutput() passes the raw output to
 * logLine(), which reduces it with extractPlainText(), counts results in the reduced text and adds
 * a short preview. The count is a guess from text patterns, not a number reported by the tool.
 */
#include "SearchResultLog.h"
#include "utils/DebugPrint.h"
#include "utils/JsonInput.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace
{

QString reducedPlainText(const nlohmann::json &value);

QString loggerJsonText(const nlohmann::json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// Calls itself for content and result, and goes back through extractPlainText() for strings.
// {"content":[{"text":"a"},{"text":"b"}]} gives a and b on two lines.
QString reducedPlainText(const nlohmann::json &value)
{
    if (value.is_null()) return {};
    if (value.is_string()) return SearchResultLog::extractPlainText(loggerJsonText(value));
    if (value.is_array()) {
        QStringList parts;
        for (const auto &item : value) {
            // The contains() test has to come first: reading a missing key of a const nlohmann
            // object is undefined.
            if (item.is_object() && item.contains("text") && !item["text"].is_null())
                parts.append(loggerJsonText(item["text"]));
            else
                parts.append(loggerJsonText(item));
        }
        return parts.join(u'\n').trimmed();
    }
    if (value.is_object()) {
        if (value.contains("text") && !value["text"].is_null()) return loggerJsonText(value["text"]).trimmed();
        if (value.contains("content") && !value["content"].is_null()) return reducedPlainText(value["content"]);
        if (value.contains("result") && !value["result"].is_null()) return reducedPlainText(value["result"]);
        return QString::fromStdString(value.dump());
    }
    return QString::fromStdString(value.dump()).trimmed();
}

} // namespace

QString SearchResultLog::extractPlainText(const QString &output)
{
    const QString trimmed = output.trimmed();
    if (!trimmed.startsWith(u'[') && !trimmed.startsWith(u'{')) return trimmed;
    const nlohmann::json decoded = JsonInput::parse<nlohmann::json>(trimmed.toStdString(), false);
    if (decoded.is_discarded()) return trimmed;
    return reducedPlainText(decoded);
}

int SearchResultLog::estimateResultCount(const QString &plain, const QString &toolName)
{
    if (plain.isEmpty()) return 0;
    const QString lower = plain.toLower();
    // A message that nothing was found is itself text, so without this test it would reach the
    // final return and count as 1. It applies before the tool name is looked at.
    for (const char *none : {"no results found", "search temporarily unavailable", "no search provider"})
        if (lower.contains(QLatin1String(none))) return 0;
    if (toolName == QLatin1String("read_url")) return plain.trimmed().isEmpty() ? 0 : 1;
    // The first pattern with a match gives the count and the later ones are not added: two
    // numbered items that each have a "URL:" line count as 2, not 4. Being static, the patterns
    // are built once.
    static const QList<QRegularExpression> patterns{
        QRegularExpression(QStringLiteral(R"((?:^|\n)\s*(?:\[\d+\]|\d+[.)])\s+\S)"),
                           QRegularExpression::MultilineOption),
        QRegularExpression(QStringLiteral(R"((?:^|\n)\s*(?:Source|URL)\s*:)"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(\[[^\]]+\]\(https?://[^)]+\))")),
        QRegularExpression(QStringLiteral(R"(https?://\S+)")),
    };
    for (const QRegularExpression &pattern : patterns) {
        int count = 0;
        for (auto it = pattern.globalMatch(plain); it.hasNext(); it.next())
            ++count;
        if (count > 0) return count;
    }
    return plain.trimmed().isEmpty() ? 0 : 1;
}

QString SearchResultLog::logLine(const QString &output, const QString &query, const QString &toolName)
{
    const QString plain = extractPlainText(output);
    QString preview = plain;
    if (plain.size() > 100) {
        preview = plain.left(100);
        // Never leave half of a surrogate pair at the cut.
        if (preview.back().isHighSurrogate()) preview.chop(1);
        preview.replace(u'\n', u' ');
        preview += QStringLiteral("…");
    }
    QString line = QStringLiteral("🔍 Pro Search ") + toolName + QLatin1Char(':');
    if (!query.isEmpty()) line += QStringLiteral(" query=\"") + query + QLatin1Char('"');
    // chars is the length of the whole reduced text in UTF-16 units, not of the preview. The
    // preview is appended after the arg() calls, so a %1 in it stays as text.
    line +=
        QStringLiteral(" results=%1 chars=%2 preview=\"").arg(estimateResultCount(plain, toolName)).arg(plain.size()) +
        preview + QLatin1Char('"');
    return line;
}

void SearchResultLog::logToolOutput(const QString &output, const QString &query, const QString &toolName)
{
    debugPrint(logLine(output, query, toolName));
}
