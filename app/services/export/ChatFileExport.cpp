/*
 * Turns a conversation and its messages into Markdown, Obsidian Markdown or JSON text, then writes
 * it to a file or hands it to the share helper. The text builders work only on their arguments, so
 * the coroutines can pass them to runExportWork() as self-contained jobs. Each coroutine captures
 * copies of the data, waits for the finished text and only then delivers it. The three file
 * exports share one path for choosing the file and writing it; the share route reuses the Markdown
 * builder.
 */
#include "services/export/ChatFileExport.h"

#include "services/export/ExportJson.h"

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "services/export/ExportService.h"
#include "services/export/ExportText.h"
#include "services/export/ExportWorker.h"
#include "services/share/ShareHelpers.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace
{

bool hasModel(const ChatMessage &message)
{
    // A model can be absent or present but empty. Callers dereference message.model only after
    // this check has passed.
    return message.model && !message.model->isEmpty();
}

} // namespace

QString ChatFileExport::buildChatMarkdown(const ChatConversation &conversation, const QList<ChatMessage> &messages,
                                          const Timestamp &exportTime)
{
    const QHash<QString, QString> names = exportParticipantNames(conversation);
    QString out;
    out += u"# " + exportDisplayTitle(conversation.title) + u"\n\n";
    out += u"> Exported from **Parvel** on " + exportShortTime(exportTime) + u"\n\n";
    out += u"---\n\n";
    for (const ChatMessage &message : messages) {
        // Skipped messages leave no trace, not even a separator, because each separator is written
        // at the end of its own message.
        if (!isExportableMessage(message)) continue;
        const QString speaker = exportSpeakerName(message, names);
        const ExportMessageText text = exportMessageText(message, speaker);
        out += u"### **" + speaker + u"**";
        // The model is shown for any role except user, and only when it is not empty.
        if (message.role != u"user" && hasModel(message)) out += u" _" + *message.model + u"_";
        out += u"\n\n";
        if (message.fileAttachments && !message.fileAttachments->isEmpty()) {
            for (const FileAttachment &file : *message.fileAttachments)
                out += QStringLiteral("📎 _") + file.fileName + u" (" + file.typeDisplayName() + u")_\n";
            out += u"\n";
        }
        if (text.reasoning)
            out += u"<details><summary>Reasoning</summary>\n\n" + *text.reasoning + u"\n\n</details>\n\n";
        out += text.content + u"\n\n";
        if (message.usage)
            out += u"_" + QString::number(message.usage->prompt_tokens) + u" prompt + " +
                   QString::number(message.usage->completion_tokens) + u" completion tokens_\n\n";
        out += u"---\n\n";
    }
    return out;
}

QString ChatFileExport::obsidianYamlQuoted(const QString &text)
{
    // A run of line breaks and tabs becomes one space, so the value stays on a single front matter
    // line.
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]+"));
    QString value = text;
    value.replace(breaks, QStringLiteral(" "));
    value = value.trimmed();
    // Backslashes are doubled before quotes are escaped. In the other order, the backslash added
    // before each quote would itself be doubled and the quote would end the YAML string early.
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'"', QStringLiteral("\\\""));
    return u'"' + value + u'"';
}

QString ChatFileExport::obsidianModelTag(const QString &model)
{
    // Example: "Lab//Chat 1.5 (beta)" first becomes "lab//chat-1-5--beta-", then
    // "lab/chat-1-5-beta-" once repeats are collapsed, and ends as "model/lab/chat-1-5-beta".
    QString tag;
    for (const QChar c : model.toLower()) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'/' || c == u'-';
        tag += kept ? c : QChar(u'-');
    }
    static const QRegularExpression dashes(QStringLiteral("-{2,}"));
    static const QRegularExpression slashes(QStringLiteral("/{2,}"));
    tag.replace(dashes, QStringLiteral("-"));
    tag.replace(slashes, QStringLiteral("/"));
    // The patterns above collapse only runs of one character, so mixed ends such as "-/" are
    // trimmed here in a loop. A name made only of separators, such as "---", ends up empty and
    // gives "model/unknown".
    qsizetype begin = 0;
    qsizetype end = tag.size();
    while (begin < end && (tag.at(begin) == u'-' || tag.at(begin) == u'/'))
        ++begin;
    while (end > begin && (tag.at(end - 1) == u'-' || tag.at(end - 1) == u'/'))
        --end;
    tag = tag.mid(begin, end - begin);
    return tag.isEmpty() ? QStringLiteral("model/unknown") : u"model/" + tag;
}

QString ChatFileExport::buildChatObsidian(const ChatConversation &conversation, const QList<ChatMessage> &messages)
{
    // Pointers, not copies: a message copy costs more than writing it out.
    QList<const ChatMessage *> exported;
    // The pointers refer to elements of messages, which stays unchanged and alive for the whole
    // call.
    exported.reserve(messages.size());
    for (const ChatMessage &message : messages)
        if (isExportableMessage(message)) exported.append(&message);
    const QHash<QString, QString> names = exportParticipantNames(conversation);
    // Trimmed names in order of first use, each listed once; the comparison is case-sensitive.
    QStringList models;
    for (const ChatMessage *kept : exported) {
        const ChatMessage &message = *kept;
        if (!message.model) continue;
        const QString model = message.model->trimmed();
        if (!model.isEmpty() && !models.contains(model)) models.append(model);
    }
    QStringList tags{QStringLiteral("ai-chat"), QStringLiteral("parvel")};
    for (const QString &model : models) {
        const QString tag = obsidianModelTag(model);
        // Checked again because different names can share a tag: "A b" and "a-b" are two models,
        // but both give "model/a-b".
        if (!tags.contains(tag)) tags.append(tag);
    }

    QString out;
    out += u"---\n";
    out += u"title: " + obsidianYamlQuoted(conversation.title) + u"\n";
    out += u"date: " + exportIsoDate(conversation.createdAt) + u"\n";
    out += u"updated: " + exportIsoDate(conversation.updatedAt) + u"\n";
    out += u"tags:\n";
    for (const QString &tag : tags)
        out += u"  - " + tag + u"\n";
    // A bare "models:" without items would be read as null in YAML, so the empty case writes an
    // explicit empty list.
    if (models.isEmpty()) {
        out += u"models: []\n";
    } else {
        out += u"models:\n";
        for (const QString &model : models)
            out += u"  - " + obsidianYamlQuoted(model) + u"\n";
    }
    // Counts the messages written below, not those that were filtered out.
    out += u"message_count: " + QString::number(exported.size()) + u"\n";
    out += u"---\n\n";
    out += u"# " + exportDisplayTitle(conversation.title) + u"\n\n";
    for (const ChatMessage *kept : exported) {
        const ChatMessage &message = *kept;
        const QString speaker = exportSpeakerName(message, names);
        const ExportMessageText text = exportMessageText(message, speaker);
        const bool user = message.role == u"user";
        out += (user ? QStringLiteral("## 🧑 ") : QStringLiteral("## 🤖 ")) + speaker;
        if (!user && hasModel(message)) out += u" (`" + *message.model + u"`)";
        out += u"\n\n";
        if (message.fileAttachments && !message.fileAttachments->isEmpty()) {
            for (const FileAttachment &file : *message.fileAttachments)
                out += QStringLiteral("> 📎 ") + file.fileName + u" (" + file.typeDisplayName() + u")\n";
            out += u"\n";
        }
        if (text.reasoning) {
            out += u"> [!note]- Reasoning\n";
            // Each line needs its own ">" to stay inside the callout. An empty line gets a bare
            // ">", since a truly blank one would end the block and leave the rest of the reasoning
            // outside it.
            for (const QString &line : text.reasoning->split(u'\n'))
                out += line.isEmpty() ? QStringLiteral(">\n") : u"> " + line + u"\n";
            out += u"\n";
        }
        out += text.content + u"\n\n";
    }
    return out;
}

QString ChatFileExport::buildChatJson(const ChatConversation &conversation, const QList<ChatMessage> &messages,
                                      const Timestamp &exportTime)
{
    // The ordered type keeps the keys in the order they are added here; the default nlohmann
    // object would sort them by name.
    nlohmann::ordered_json chat = nlohmann::ordered_json::object();
    chat["id"] = conversation.id.toStdString();
    chat["title"] = conversation.title.toStdString();
    chat["createdAt"] = exportIsoTime(conversation.createdAt).toStdString();
    chat["updatedAt"] = exportIsoTime(conversation.updatedAt).toStdString();
    chat["settings"] = conversation.settings.json();
    // {"app", "exportedAt", "conversation", "messages"}, two-space indentation.
    // Invalid UTF-16 in a stored text (a lone surrogate) is written as "?"
    // rather than failing the whole export.
    QString out;
    // A size estimate that saves repeated growth, not a limit. Two messages with 1000 and 200
    // characters reserve 4096 + 1640 + 840 = 6576; longer output still fits because the string
    // grows.
    qsizetype expected = 4096;
    for (const ChatMessage &message : messages)
        expected += message.content.size() + 640;
    out.reserve(expected);
    out += QLatin1StringView("{\n  \"app\": \"Parvel\",\n  \"exportedAt\": ");
    ExportJson::appendString(out, exportIsoTime(exportTime));
    out += QLatin1StringView(",\n  \"conversation\": ");
    ExportJson::appendValue(out, chat, 1);
    out += QLatin1StringView(",\n  \"messages\": ");
    ExportJson::appendMessages(out, messages, 1);
    out += QLatin1StringView("\n}\n");
    return out;
}

namespace
{

// The conversation, extension and builder are taken by value, so they live in the coroutine while
// it is suspended. The service is only a reference and is used before the co_await alone.
QCoro::Task<QString> writeBuiltText(const ExportService &service, ChatConversation conversation, QString extension,
                                    std::function<QString()> build)
{
    // The path is settled before the text is built, but the file is written only after the build
    // has returned, so a build that throws reaches no write.
    const QString path = service._exportFile(conversation, extension);
    const QString text = co_await runExportWork(std::move(build));
    ExportService::writeExportFile(path, text.toUtf8());
    co_return path;
}

} // namespace

QCoro::Task<QString> ChatFileExport::exportMarkdown(const ExportService &service, ChatConversation conversation,
                                                    QList<ChatMessage> messages)
{
    // Read here rather than in the builder, so the job needs no access to the service and the text
    // carries the time of the request, not of its completion.
    const Timestamp now = service.now();
    std::function<QString()> build = [conversation, messages, now] {
        return buildChatMarkdown(conversation, messages, now);
    };
    const QString extension = QStringLiteral("md");
    co_return co_await writeBuiltText(service, conversation, extension, std::move(build));
}

QCoro::Task<QString> ChatFileExport::exportObsidian(const ExportService &service, ChatConversation conversation,
                                                    QList<ChatMessage> messages)
{
    // No current time is captured, because the front matter takes its dates from the conversation
    // itself. The captured QList shares its data with the original until one of them is modified,
    // which keeps the copy cheap.
    std::function<QString()> build = [conversation, messages] { return buildChatObsidian(conversation, messages); };
    const QString extension = QStringLiteral("md");
    co_return co_await writeBuiltText(service, conversation, extension, std::move(build));
}

QCoro::Task<QString> ChatFileExport::exportJson(const ExportService &service, ChatConversation conversation,
                                                QList<ChatMessage> messages)
{
    // Becomes "exportedAt" in the output, apart from the conversation's own creation and update
    // times.
    const Timestamp now = service.now();
    std::function<QString()> build = [conversation, messages, now] {
        return buildChatJson(conversation, messages, now);
    };
    const QString extension = QStringLiteral("json");
    co_return co_await writeBuiltText(service, conversation, extension, std::move(build));
}

QCoro::Task<void> ChatFileExport::copyToClipboard(const ExportService &service, ChatConversation conversation,
                                                  QList<ChatMessage> messages)
{
    // Produces the same text as exportMarkdown() but creates no file.
    const Timestamp now = service.now();
    std::function<QString()> build = [conversation, messages, now] {
        return buildChatMarkdown(conversation, messages, now);
    };
    const QString text = co_await runExportWork(std::move(build));
    // A refusal is reported as a false result, which is turned into an exception here so that the
    // awaiting caller learns of it, with the helper's last error as the message.
    if (!ShareHelpers::instance().shareTextFromContext(nullptr, text))
        throw std::runtime_error(ShareHelpers::instance().lastError().toStdString());
}
