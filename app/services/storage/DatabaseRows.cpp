#include "services/storage/DatabaseRows.h"

#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "models/ChatMessage.h"
#include "services/storage/AppPaths.h"
#include "services/storage/SqliteStatement.h"
#include "utils/JsonSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDatabase, "parvel.database")

namespace DatabaseRows
{

const char *const kMessageColumns =
    "id, content, role, timestamp, model, stats, model_info, runtime_info, usage, image_urls, file_attachments, "
    "response_id, image_prompt, generated_image_paths, generated_image_info, participant_id, expression, "
    "alternatives, alternative_index";

namespace
{

enum MessageColumn {
    Id,
    Content,
    Role,
    Time,
    Model,
    Stats,
    ModelInfoCol,
    RuntimeInfoCol,
    Usage,
    ImageUrls,
    FileAttachments,
    ResponseId,
    ImagePrompt,
    GeneratedImagePaths,
    GeneratedImageInfo,
    ParticipantId,
    Expression,
    Alternatives,
    AlternativeIndex,
};

Timestamp localTime(qint64 millis)
{
    return Timestamp::fromMillisecondsSinceEpoch(millis, false);
}

// Parses a JSON column under its key in holder; a text that is not JSON fails the
// read like a value of the wrong type would.
void parseInto(Json::Value &holder, const char *key, const SqliteStatement &row, int column)
{
    if (row.isNull(column)) return;
    int size = 0;
    const char *data = row.utf8Data(column, &size);
    Json::Value value = Json::Value::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) Json::fail(key, "stored text is not valid JSON");
    holder[key] = std::move(value);
}

} // namespace

std::optional<QStringList> decodeStringList(const QString &text)
{
    const std::string utf8 = text.toStdString();
    const Json::Value value = Json::Value::parse(utf8, nullptr, false);
    if (!value.is_array()) return std::nullopt;
    QStringList list;
    list.reserve(qsizetype(value.size()));
    for (const Json::Value &item : value) {
        if (!item.is_string()) return std::nullopt;
        list.append(Json::toQString(item));
    }
    return list;
}

QString encodeStringList(const QStringList &list)
{
    return QString::fromStdString(Json::fromStringList(list).dump());
}

ChatMessage messageFromRow(const SqliteStatement &row, int first)
{
    auto col = [first](int c) { return first + c; };
    Json::Value holder = Json::Value::object();
    parseInto(holder, "stats", row, col(Stats));
    parseInto(holder, "modelInfo", row, col(ModelInfoCol));
    parseInto(holder, "runtimeInfo", row, col(RuntimeInfoCol));
    parseInto(holder, "usage", row, col(Usage));
    parseInto(holder, "imageUrls", row, col(ImageUrls));
    parseInto(holder, "fileAttachments", row, col(FileAttachments));
    parseInto(holder, "alternatives", row, col(Alternatives));

    std::optional<QStringList> generated;
    if (!row.isNull(col(GeneratedImagePaths))) generated = decodeStringList(row.text(col(GeneratedImagePaths)));

    ChatMessage message{
        .id = row.text(col(Id)),
        .content = row.text(col(Content)),
        .role = row.text(col(Role)),
        .timestamp = localTime(row.int64(col(Time))),
        .model = row.optText(col(Model)),
        .stats = Json::optObject(holder, "stats", &MessageStats::fromJson),
        .modelInfo = Json::optObject(holder, "modelInfo", &ModelInfo::fromJson),
        .runtimeInfo = Json::optObject(holder, "runtimeInfo", &RuntimeInfo::fromJson),
        .usage = Json::optObject(holder, "usage", &TokenUsage::fromJson),
        .imageUrls = Json::optStringList(holder, "imageUrls"),
        .fileAttachments = Json::optObjectList<FileAttachment>(holder, "fileAttachments", &FileAttachment::fromJson),
        .responseId = row.optText(col(ResponseId)),
        .imagePrompt = row.optText(col(ImagePrompt)),
        .generatedImagePath =
            generated && !generated->isEmpty() ? std::optional<QString>(generated->first()) : std::nullopt,
        .generatedImagePaths = generated,
        .generatedImageInfo = row.optText(col(GeneratedImageInfo)),
        .participantId = row.optText(col(ParticipantId)),
        .expression = row.optText(col(Expression)),
        .alternatives = Json::optObjectList<ChatMessage>(holder, "alternatives", &ChatMessage::fromJson),
        .alternativeIndex = std::nullopt,
    };
    if (!row.isNull(col(AlternativeIndex))) message.alternativeIndex = int(row.int64(col(AlternativeIndex)));
    return message;
}

const char *const kConversationColumns =
    "id, title, created_at, updated_at, message_ids, settings, folder_id, last_response_id, parent_conversation_id";

ChatConversation conversationFromRow(const SqliteStatement &row)
{
    Json::Value holder = Json::Value::object();
    parseInto(holder, "messageIds", row, 4);
    parseInto(holder, "settings", row, 5);
    const Json::Value *settings = Json::find(holder, "settings");
    if (!settings || !settings->is_object()) Json::fail("settings", "stored value is not a JSON object");
    return ChatConversation{
        .id = row.text(0),
        .title = row.text(1),
        .createdAt = localTime(row.int64(2)),
        .updatedAt = localTime(row.int64(3)),
        .messageIds = Json::stringList(holder, "messageIds"),
        .settings = JsonObject(*settings),
        .folderId = row.optText(6),
        .lastResponseId = row.optText(7),
        .parentConversationId = row.optText(8),
    };
}

const char *const kFolderColumns = "id, name, color, created_at, updated_at, conversation_ids, sort_order";

ChatFolder folderFromRow(const SqliteStatement &row)
{
    Json::Value holder = Json::Value::object();
    parseInto(holder, "conversationIds", row, 5);
    return ChatFolder{
        .id = row.text(0),
        .name = row.text(1),
        .color = row.optText(2),
        .createdAt = localTime(row.int64(3)),
        .updatedAt = localTime(row.int64(4)),
        .conversationIds = Json::stringList(holder, "conversationIds"),
        .sortOrder = row.isNull(6) ? 0 : int(row.int64(6)),
    };
}

void removeGeneratedImageFiles(const QStringList &paths)
{
    if (paths.isEmpty()) return;
    const QString root = QFileInfo(AppPaths::generatedImagesDir()).canonicalFilePath();
    if (root.isEmpty()) return;
    const QString prefix = root + u'/';
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isAbsolute() || !info.exists()) continue;
        // Resolves "..", symbolic links and the like before comparing.
        const QString canonical = info.canonicalFilePath();
        if (!canonical.startsWith(prefix) || !QFileInfo(canonical).isFile()) {
            qCWarning(lcDatabase) << "Not deleting a generated image outside the images folder:" << path;
            continue;
        }
        QFile::remove(canonical);
    }
}

} // namespace DatabaseRows
