/*
 * Turns rows of the messages, conversations and folders tables into the application's model
 * structs, and deletes generated image files from disk. Rows are read by column position, so the
 * column list constants and the readers must keep the same order. Statistics, message id lists and
 * empty settings are first tried with a small byte cursor that builds no JSON tree; when it gives
 * up, the same column is parsed again by the full JSON reader, which either accepts it or throws
 * with the key's name. The quick readers therefore never report an error themselves. Nothing here
 * keeps state between calls.
 */
#include "services/storage/DatabaseRows.h"

#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "models/ChatMessage.h"
#include "services/storage/AppPaths.h"
#include "services/storage/PictureTiles.h"
#include "services/storage/SqliteStatement.h"
#include "utils/JsonInput.h"
#include "utils/JsonObject.h"
#include "utils/JsonSupport.h"
#include "utils/NumberRange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <charconv>
#include <iterator>
#include <string_view>
#include <utility>

Q_LOGGING_CATEGORY(lcDatabase, "parvel.database")

namespace DatabaseRows
{

// The order must match MessageColumn below, since messageFromRow finds values by position and not
// by name. A column added to one and not at the same place in the other would shift every later
// field.
const char *const kMessageColumns =
    "id, content, role, timestamp, model, stats, model_info, runtime_info, usage, image_urls, file_attachments, "
    "response_id, image_prompt, generated_image_paths, generated_image_info, participant_id, expression, "
    "alternatives, alternative_index";

namespace
{

// Offsets from the first message column, not absolute column numbers: when a query puts two
// columns of its own in front, Role (2) is read from column 4.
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

// Converts stored milliseconds to a Timestamp and throws through Json::fail instead of returning a
// made-up time, so one bad time fails the whole row.
Timestamp localTime(qint64 millis)
{
    // Rows may come from an imported backup: a time no date can have is refused.
    const std::optional<Timestamp> time = Timestamp::fromMillisecondsChecked(millis, false);
    if (!time) Json::fail("timestamp", "millisecond time out of range: " + std::to_string(millis));
    return *time;
}

// Parses a JSON column under its key in holder; a text that is not JSON fails the
// read like a value of the wrong type would.
void parseInto(Json::Value &holder, const char *key, const SqliteStatement &row, int column)
{
    // SQL NULL leaves the key absent from holder, which callers can tell apart from a stored JSON
    // null.
    if (row.isNull(column)) return;
    int size = 0;
    const char *data = row.utf8Data(column, &size);
    // With exceptions turned off, bad JSON comes back as a discarded value, so the failure below
    // can name the key rather than a byte position.
    Json::Value value = JsonInput::parse<Json::Value>(data, data + size, false);
    if (value.is_discarded()) Json::fail(key, "stored text is not valid JSON");
    holder[key] = std::move(value);
}

// A JSON column read by `read` under its key, as if it were that key of an
// object, so failures name the key; nothing for SQL NULL.
template <typename Read>
auto readJsonColumn(const SqliteStatement &row, int column, const char *key, Read &&read)
    -> decltype(read(std::declval<const Json::Value &>()))
{
    // This makes an optional the only return type that read can have here. NULL is settled before
    // any JSON object is built, which keeps rows with few filled columns cheap.
    if (row.isNull(column)) return std::nullopt;
    Json::Value holder = Json::Value::object();
    parseInto(holder, key, row, column);
    return read(holder);
}

// Reads the flat JSON the app writes itself, byte by byte, without building a
// tree; a reader built on it gives nothing for anything else, and the full
// reader decides.
class FlatJsonCursor
{
public:
    // The cursor borrows the bytes and copies nothing, so the column's buffer must stay valid
    // while it is in use. After a failed read the position may lie in the middle of a token;
    // callers give up then instead of trying something else.
    FlatJsonCursor(const char *data, int size) : m_p(data), m_end(data + size) {}

    // Consumes a run of decimal digits and tells whether there was at least one, which is how "1."
    // and "1e" are refused by readNumber.
    bool digits()
    {
        const char *start = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p > start;
    }

    // A string of printable ASCII without escapes.
    bool readPlainString(std::string_view &text)
    {
        if (!take('"')) return false;
        const char *start = m_p;
        while (m_p < m_end && *m_p != '"') {
            const unsigned char c = static_cast<unsigned char>(*m_p);
            // A backslash would need unescaping and a byte from 0x80 up would need UTF-8 checking.
            // Refusing both lets the result be a plain view into the buffer, with one byte for
            // each character.
            if (c < 0x20 || c >= 0x80 || c == '\\') return false;
            ++m_p;
        }
        // The text ended before the closing quote.
        if (m_p == m_end) return false;
        text = std::string_view(start, std::size_t(m_p - start));
        ++m_p;
        return true;
    }

    // Matches the letters only and does not look at what follows. In "nullx" the word is taken,
    // and the caller then fails because x is neither a comma nor a closing brace.
    bool takeWord(std::string_view word)
    {
        if (std::size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word) return false;
        m_p += word.size();
        return true;
    }
    bool take(char c)
    {
        if (m_p == m_end || *m_p != c) return false;
        ++m_p;
        return true;
    }
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    // Trailing white space is allowed, but anything else after the value makes the quick read
    // fail.
    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

protected:
    const char *m_p;
    const char *m_end;
};

// Statistics as the app writes them: one flat object of numbers, nulls and
// plain texts. Read here without building a JSON tree, since every assistant
// message of an opened conversation has them. Anything else (escapes,
// fractions or large numbers where token counts belong, a repeated key, a
// wrong type) gives nothing, and the full reader decides.
class FlatStatsReader : private FlatJsonCursor
{
public:
    FlatStatsReader(const char *data, int size) : FlatJsonCursor(data, size) {}

    // Walks key and value pairs until the closing brace. Values go into a local object, so a
    // failure halfway, for example at the third key, drops what was already read and the full
    // reader starts from nothing.
    std::optional<MessageStats> read()
    {
        MessageStats stats;
        unsigned seen = 0;
        skipSpace();
        if (!take('{')) return std::nullopt;
        skipSpace();
        // An empty object is a valid result with no field set, unlike nullopt, which means that
        // the full reader must decide. A trailing comma is refused further down because a key must
        // follow each comma.
        if (take('}')) return atEnd() ? std::optional(stats) : std::nullopt;
        for (;;) {
            std::string_view key;
            skipSpace();
            if (!readPlainString(key)) return std::nullopt;
            skipSpace();
            if (!take(':')) return std::nullopt;
            skipSpace();
            const int field = fieldIndex(key);
            // Unknown keys have index -1 and must not reach the shift, which is undefined for a
            // negative count. They are not checked for repeats, since their values are dropped.
            if (field >= 0) {
                // One bit per known field: input_tokens has index 5, so it sets bit 32, and a
                // second input_tokens finds that bit set. A null value marks its field as seen
                // too.
                if (seen & (1u << field)) return std::nullopt;
                seen |= 1u << field;
            }
            if (!readValue(stats, field)) return std::nullopt;
            skipSpace();
            if (take('}')) return atEnd() ? std::optional(stats) : std::nullopt;
            if (!take(',')) return std::nullopt;
        }
    }

private:
    // The order is tied to the names array in fieldIndex, whose position is used as the enum
    // value. Add a field at the same place in both, and give it a case in readValue.
    enum Field {
        TokensPerSecond,
        Ttft,
        TtftSeconds,
        GenerationTime,
        StopReason,
        InputTokens,
        OutputTokens,
        ReasoningTokens,
        LoadTime,
        TokensEstimated
    };

    static int fieldIndex(std::string_view key)
    {
        static constexpr std::string_view names[] = {"tokens_per_second",
                                                     "time_to_first_token",
                                                     "time_to_first_token_seconds",
                                                     "generation_time",
                                                     "stop_reason",
                                                     "input_tokens",
                                                     "total_output_tokens",
                                                     "reasoning_output_tokens",
                                                     "model_load_time_seconds",
                                                     "tokens_estimated"};
        for (int i = 0; i < int(std::size(names)); ++i) {
            if (names[i] == key) return i;
        }
        return -1;
    }

    bool readValue(MessageStats &stats, int field)
    {
        // The field keeps its initial value, and the null is accepted even for a key that is not
        // known.
        if (takeWord("null")) return true; // null counts as absent for every field
        if (m_p < m_end && *m_p == '"') {
            std::string_view text;
            if (!readPlainString(text)) return false;
            if (field == StopReason) stats.stop_reason = QString::fromUtf8(text.data(), qsizetype(text.size()));
            // A text is right for stop_reason and harmless under an unknown key. Under a number or
            // flag field it is a wrong type and goes to the full reader.
            return field == StopReason || field < 0;
        }
        // Only tokens_estimated takes a flag; under an unknown key it is skipped. When neither
        // word matches, the loop falls through to the number.
        for (const bool flag : {true, false}) {
            if (!takeWord(flag ? "true" : "false")) continue;
            if (field == TokensEstimated) stats.tokens_estimated = flag;
            return field < 0 || field == TokensEstimated;
        }
        bool integral = false;
        std::string_view number;
        // Nested objects and arrays also end here, even under unknown keys, because neither can
        // start a number.
        if (!readNumber(number, integral)) return false;
        switch (field) {
        case StopReason:
        case TokensEstimated:
            return false;
        case InputTokens:
        case OutputTokens:
        case ReasoningTokens: {
            qint64 value = 0;
            // A count written as 12.0 or 1e3 is left to the full reader, although its value is
            // whole.
            if (!integral) return false;
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
            // The grammar was already checked, so this catches range: 9223372036854775808 is one
            // more than qint64 holds and is refused rather than wrapped.
            if (ec != std::errc() || end != number.data() + number.size()) return false;
            (field == InputTokens    ? stats.input_tokens
             : field == OutputTokens ? stats.total_output_tokens
                                     : stats.reasoning_output_tokens) = value;
            return true;
        }
        case -1:
            return true;
        // The five fields stored as double. Whole numbers are accepted here as well, so 3 is read
        // as 3.0.
        default: {
            double value = 0;
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
            if (ec != std::errc() || end != number.data() + number.size()) return false;
            std::optional<double> &slot = field == TokensPerSecond  ? stats.tokens_per_second
                                          : field == Ttft           ? stats.time_to_first_token
                                          : field == TtftSeconds    ? stats.time_to_first_token_seconds
                                          : field == GenerationTime ? stats.generation_time
                                                                    : stats.model_load_time_seconds;
            slot = value;
            return true;
        }
        }
    }

    // JSON's number grammar exactly; `integral` when it has no fraction or exponent.
    bool readNumber(std::string_view &number, bool &integral)
    {
        const char *start = m_p;
        take('-');
        // A leading zero stands alone. For "012" the number ends after 0, and the caller then
        // refuses the 1 that follows.
        if (m_p < m_end && *m_p == '0') {
            ++m_p;
        } else if (!digits()) {
            return false;
        }
        integral = true;
        if (take('.')) {
            integral = false;
            if (!digits()) return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        number = std::string_view(start, std::size_t(m_p - start));
        return true;
    }
};

// A conversation's message ids as the app writes them: an array of plain
// texts, read without a JSON tree since the home list reads every
// conversation's. Anything else gives nothing.
std::optional<QStringList> flatStringArray(const char *data, int size)
{
    FlatJsonCursor in(data, size);
    QStringList list;
    in.skipSpace();
    if (!in.take('[')) return std::nullopt;
    in.skipSpace();
    if (in.take(']')) return in.atEnd() ? std::optional(list) : std::nullopt;
    for (;;) {
        std::string_view text;
        in.skipSpace();
        if (!in.readPlainString(text)) return std::nullopt;
        // Latin-1 is enough because readPlainString lets only ASCII through. The call copies the
        // text, so the list does not depend on the row's buffer.
        list.append(QString::fromLatin1(text.data(), qsizetype(text.size())));
        in.skipSpace();
        if (in.take(']')) return in.atEnd() ? std::optional(list) : std::nullopt;
        if (!in.take(',')) return std::nullopt;
    }
}

// "{}", with any white space: the settings of a chat that keeps the defaults.
bool isEmptyObject(const char *data, int size)
{
    FlatJsonCursor in(data, size);
    in.skipSpace();
    if (!in.take('{')) return false;
    in.skipSpace();
    return in.take('}') && in.atEnd();
}

// A refusal by the quick reader is not yet an error: the column is parsed once more, and only that
// second read can throw.
std::optional<MessageStats> statsFromColumn(const SqliteStatement &row, int column)
{
    if (row.isNull(column)) return std::nullopt;
    int size = 0;
    const char *data = row.utf8Data(column, &size);
    if (std::optional<MessageStats> flat = FlatStatsReader(data, size).read()) return flat;
    return readJsonColumn(row, column, "stats",
                          [](const Json::Value &h) { return Json::optObject(h, "stats", &MessageStats::fromJson); });
}

} // namespace

// All or nothing: ["a", 1] gives nullopt rather than a list with just "a". Text that is not JSON
// also ends at the array check, without an exception.
std::optional<QStringList> decodeStringList(const QString &text)
{
    const std::string utf8 = text.toStdString();
    const Json::Value value = JsonInput::parse<Json::Value>(utf8, false);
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

// Every JSON column is read before the message is built, so a throwing column leaves no partly
// filled message.
ChatMessage messageFromRow(const SqliteStatement &row, int first)
{
    auto col = [first](int c) { return first + c; };
    std::optional<MessageStats> stats = statsFromColumn(row, col(Stats));
    std::optional<ModelInfo> modelInfo = readJsonColumn(row, col(ModelInfoCol), "modelInfo", [](const Json::Value &h) {
        return Json::optObject(h, "modelInfo", &ModelInfo::fromJson);
    });
    std::optional<RuntimeInfo> runtimeInfo =
        readJsonColumn(row, col(RuntimeInfoCol), "runtimeInfo",
                       [](const Json::Value &h) { return Json::optObject(h, "runtimeInfo", &RuntimeInfo::fromJson); });
    std::optional<TokenUsage> usage = readJsonColumn(row, col(Usage), "usage", [](const Json::Value &h) {
        return Json::optObject(h, "usage", &TokenUsage::fromJson);
    });
    std::optional<QStringList> imageUrls = readJsonColumn(
        row, col(ImageUrls), "imageUrls", [](const Json::Value &h) { return Json::optStringList(h, "imageUrls"); });
    std::optional<QList<FileAttachment>> attachments =
        readJsonColumn(row, col(FileAttachments), "fileAttachments", [](const Json::Value &h) {
            return Json::optObjectList<FileAttachment>(h, "fileAttachments", &FileAttachment::fromJson);
        });
    std::optional<QList<ChatMessage>> alternatives =
        readJsonColumn(row, col(Alternatives), "alternatives", [](const Json::Value &h) {
            return Json::optObjectList<ChatMessage>(h, "alternatives", &ChatMessage::fromJson);
        });

    std::optional<QStringList> generated;
    // Unlike the other JSON columns, this one does not go through readJsonColumn: an unreadable
    // list becomes nullopt and the message still loads.
    if (!row.isNull(col(GeneratedImagePaths))) generated = decodeStringList(row.text(col(GeneratedImagePaths)));

    ChatMessage message{
        .id = row.text(col(Id)),
        .content = row.text(col(Content)),
        .role = row.text(col(Role)),
        .timestamp = localTime(row.int64(col(Time))),
        .model = row.optText(col(Model)),
        .stats = std::move(stats),
        .modelInfo = std::move(modelInfo),
        .runtimeInfo = std::move(runtimeInfo),
        .usage = std::move(usage),
        .imageUrls = std::move(imageUrls),
        .fileAttachments = std::move(attachments),
        .responseId = row.optText(col(ResponseId)),
        .imagePrompt = row.optText(col(ImagePrompt)),
        .generatedImagePath =
            generated && !generated->isEmpty() ? std::optional<QString>(generated->first()) : std::nullopt,
        .generatedImagePaths = generated,
        .generatedImageInfo = row.optText(col(GeneratedImageInfo)),
        .participantId = row.optText(col(ParticipantId)),
        .expression = row.optText(col(Expression)),
        .alternatives = std::move(alternatives),
        .alternativeIndex = std::nullopt,
    };
    // An imported row can hold any integer; one no slot can have counts as none.
    if (!row.isNull(col(AlternativeIndex)))
        message.alternativeIndex = checkedInteger<int>(row.int64(col(AlternativeIndex)));
    return message;
}

const char *const kConversationColumns =
    "id, title, created_at, updated_at, message_ids, settings, folder_id, last_response_id, parent_conversation_id";

// The column numbers below are positions in kConversationColumns. There is no offset parameter, so
// the row must start with these columns.
ChatConversation conversationFromRow(const SqliteStatement &row)
{
    // The columns as the app writes them are read directly; anything else goes
    // through the JSON reader, which also reports what is wrong.
    int size = 0;
    const char *data = row.isNull(4) ? nullptr : row.utf8Data(4, &size);
    std::optional<QStringList> messageIds = data ? flatStringArray(data, size) : std::nullopt;
    // The message ids are already copied into strings, so data and size can be used again for the
    // settings column.
    data = row.isNull(5) ? nullptr : row.utf8Data(5, &size);
    const bool defaultSettings = data && isEmptyObject(data, size);
    Json::Value holder = Json::Value::object();
    // The quick read also gives nothing for ids with escapes or non-ASCII characters. Those are
    // still valid and are read from holder further down.
    if (!messageIds) parseInto(holder, "messageIds", row, 4);
    JsonObject settings;
    // For "{}" the default JsonObject is kept and no parsing is done. A NULL column is not treated
    // as default: parseInto adds no key, find gives nothing, and the read fails.
    if (!defaultSettings) {
        parseInto(holder, "settings", row, 5);
        const Json::Value *value = Json::find(holder, "settings");
        if (!value || !value->is_object()) Json::fail("settings", "stored value is not a JSON object");
        settings = JsonObject(*value);
    }
    if (!messageIds) messageIds = Json::stringList(holder, "messageIds");
    return ChatConversation{
        .id = row.text(0),
        .title = row.text(1),
        .createdAt = localTime(row.int64(2)),
        .updatedAt = localTime(row.int64(3)),
        .messageIds = std::move(*messageIds),
        .settings = std::move(settings),
        .folderId = row.optText(6),
        .lastResponseId = row.optText(7),
        .parentConversationId = row.optText(8),
    };
}

const char *const kFolderColumns = "id, name, color, created_at, updated_at, conversation_ids, sort_order";

// As with conversations, the numbers are positions in kFolderColumns, starting at 0. A NULL sort
// order, or one too large for int, becomes 0 instead of failing the folder.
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
        .sortOrder = row.isNull(6) ? 0 : checkedInteger<int>(row.int64(6)).value_or(0),
    };
}

void removeGeneratedImageFiles(const QStringList &paths)
{
    if (paths.isEmpty()) return;
    // The folder itself is resolved too, since it may be reached through a symbolic link;
    // comparing a resolved file path with an unresolved root would then match nothing. The result
    // is empty when the folder does not exist, and then nothing is deleted.
    const QString root = QFileInfo(AppPaths::generatedImagesDir()).canonicalFilePath();
    if (root.isEmpty()) return;
    // The slash keeps neighbours with a similar name out: "/data/generated_images_old/a.png"
    // starts with "/data/generated_images" but not with "/data/generated_images/".
    const QString prefix = root + u'/';
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // Relative paths are skipped because they would depend on the process's working directory.
        if (!info.isAbsolute() || !info.exists()) continue;
        // Resolves "..", symbolic links and the like before comparing.
        const QString canonical = info.canonicalFilePath();
        // The file check keeps subfolders of the images folder from being passed to remove.
        if (!canonical.startsWith(prefix) || !QFileInfo(canonical).isFile()) {
            qCWarning(lcDatabase) << "Not deleting a generated image outside the images folder:" << path;
            continue;
        }
        // The resolved path that was checked is the one removed, not the text from the row. Tiles
        // are forgotten only after the removal succeeded, under the path as given and, when it
        // differs, under the resolved one.
        if (QFile::remove(canonical)) {
            PictureTiles::forget(path);
            if (canonical != info.absoluteFilePath()) PictureTiles::forget(canonical);
        }
    }
}

} // namespace DatabaseRows
