/*
 * Writes messages as indented JSON by appending to one string that every function here shares. The
 * keys and layout are spelled out by hand, while the nested records go through the JSON library
 * and are shifted to the right depth. A value is written from the current position, without
 * indentation before it or a line break after it, because the caller has already placed the key or
 * the indent. appendMessage and appendMessages call each other, since a message can hold
 * alternative messages.
 */
#include "services/export/ExportJson.h"

#include "models/ChatMessage.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace
{

// Two spaces per depth, copied from a shared run of 64. Depth 40 needs 80 spaces and takes two
// rounds, 64 and then 16; depth 0 appends nothing.
void appendIndent(QString &out, int depth)
{
    static const QString spaces(64, u' ');
    for (qsizetype n = qsizetype(depth) * 2; n > 0; n -= spaces.size())
        out.append(spaces.constData(), std::min(n, spaces.size()));
}

// `key` is the quoted key with its ": " (UTF-16 literals: no conversion per message).
void appendKey(QString &out, QStringView key, int depth)
{
    appendIndent(out, depth);
    out.append(key);
}

void appendOptionalString(QString &out, const std::optional<QString> &text)
{
    if (text)
        ExportJson::appendString(out, *text);
    else
        out += QLatin1StringView("null");
}

// An absent list is written as null and an empty one as [], so a reader can tell them apart. Items
// stand one level deeper than `depth`, the closing bracket at `depth` itself.
void appendStringList(QString &out, const std::optional<QStringList> &list, int depth)
{
    if (!list) {
        out += QLatin1StringView("null");
        return;
    }
    if (list->isEmpty()) {
        out += QLatin1StringView("[]");
        return;
    }
    out += QLatin1StringView("[\n");
    for (qsizetype i = 0; i < list->size(); ++i) {
        if (i > 0) out.append(u",\n");
        appendIndent(out, depth + 1);
        ExportJson::appendString(out, list->at(i));
    }
    out += u'\n';
    appendIndent(out, depth);
    out += u']';
}

template <typename Record> void appendOptionalRecord(QString &out, const std::optional<Record> &record, int depth)
{
    if (record)
        ExportJson::appendValue(out, record->toJson(), depth);
    else
        out += QLatin1StringView("null");
}

// Takes 0 to 15 and gives lower-case digits: 11 becomes 'b'.
char16_t hexDigit(int value)
{
    return char16_t(value < 10 ? u'0' + value : u'a' + value - 10);
}

} // namespace

// Copies unescaped stretches in one go instead of character by character. For a"b the quote at
// index 1 first writes the run "a", then its escape, and sets `plain` to 2; the append after the
// loop writes "b".
void ExportJson::appendString(QString &out, QStringView text)
{
    out += u'"';
    const QChar *data = text.data();
    const qsizetype size = text.size();
    qsizetype plain = 0; // start of the run not yet written
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\' && (c < 0xD800 || c > 0xDFFF)) continue;
        // The bound check comes before the look at the next unit, so a high surrogate at the very
        // end falls through and is replaced.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && data[i + 1].isLowSurrogate()) {
            ++i; // a pair passes unchanged
            continue;
        }
        // The pending run must go out before the escape, and the new run starts behind the escaped
        // character.
        out.append(data + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case u'"':
            out += QLatin1StringView("\\\"");
            break;
        case u'\\':
            out += QLatin1StringView("\\\\");
            break;
        case u'\b':
            out += QLatin1StringView("\\b");
            break;
        case u'\f':
            out += QLatin1StringView("\\f");
            break;
        case u'\n':
            out += QLatin1StringView("\\n");
            break;
        case u'\r':
            out += QLatin1StringView("\\r");
            break;
        case u'\t':
            out += QLatin1StringView("\\t");
            break;
        default:
            if (c < 0x20) {
                out += QLatin1StringView("\\u00");
                out += QChar(hexDigit(c >> 4));
                out += QChar(hexDigit(c & 0xF));
            } else {
                out += u'?'; // a surrogate without its other half
            }
        }
    }
    // Writes the last run; its length is zero when the text is empty or ends with an escaped
    // character.
    out.append(data + plain, size - plain);
    out += u'"';
}

// Adds depth * 2 spaces after each line break of the dump. At depth 1 a member the library indents
// by two spaces ends up at four, and the closing brace at two. The first line gets none, as it
// follows its key. Invalid UTF-8 in the value is replaced instead of making the dump throw.
void ExportJson::appendValue(QString &out, const nlohmann::ordered_json &value, int depth)
{
    // The library's own dump; line breaks outside strings are escaped inside
    // them, so every raw one starts an indented line.
    const QString text =
        QString::fromStdString(value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    const QString indent(depth * 2, u' ');
    qsizetype start = 0;
    for (qsizetype end = text.indexOf(u'\n'); end >= 0; end = text.indexOf(u'\n', start)) {
        out.append(QStringView(text).sliced(start, end + 1 - start));
        out += indent;
        start = end + 1;
    }
    // The last line has no line break; for a scalar or an empty container it is the whole text.
    out.append(QStringView(text).sliced(start));
}

// The order of the blocks is the order of the keys in the output. An absent optional is written as
// null, not left out, so each message has the same keys. Every value but the last is followed by a
// comma and a line break; a new key at the end needs the comma added after alternativeIndex.
void ExportJson::appendMessage(QString &out, const ChatMessage &m, int depth)
{
    const int inner = depth + 1;
    out += QLatin1StringView("{\n");
    appendKey(out, u"\"id\": ", inner);
    appendString(out, m.id);
    out.append(u",\n");
    appendKey(out, u"\"content\": ", inner);
    appendString(out, m.content);
    out.append(u",\n");
    appendKey(out, u"\"role\": ", inner);
    appendString(out, m.role);
    out.append(u",\n");
    appendKey(out, u"\"timestamp\": ", inner);
    appendString(out, m.timestamp.toIso8601());
    out.append(u",\n");
    appendKey(out, u"\"model\": ", inner);
    appendOptionalString(out, m.model);
    out.append(u",\n");
    appendKey(out, u"\"stats\": ", inner);
    appendOptionalRecord(out, m.stats, inner);
    out.append(u",\n");
    appendKey(out, u"\"modelInfo\": ", inner);
    appendOptionalRecord(out, m.modelInfo, inner);
    out.append(u",\n");
    appendKey(out, u"\"runtimeInfo\": ", inner);
    appendOptionalRecord(out, m.runtimeInfo, inner);
    out.append(u",\n");
    appendKey(out, u"\"usage\": ", inner);
    appendOptionalRecord(out, m.usage, inner);
    out.append(u",\n");
    appendKey(out, u"\"imageUrls\": ", inner);
    appendStringList(out, m.imageUrls, inner);
    out.append(u",\n");
    appendKey(out, u"\"fileAttachments\": ", inner);
    // A list that is present but empty is dumped as [], unlike the null for an absent one.
    if (m.fileAttachments) {
        nlohmann::ordered_json files = nlohmann::ordered_json::array();
        for (const FileAttachment &file : *m.fileAttachments)
            files.push_back(file.toJson());
        appendValue(out, files, inner);
    } else {
        out += QLatin1StringView("null");
    }
    out.append(u",\n");
    appendKey(out, u"\"responseId\": ", inner);
    appendOptionalString(out, m.responseId);
    out.append(u",\n");
    appendKey(out, u"\"imagePrompt\": ", inner);
    appendOptionalString(out, m.imagePrompt);
    out.append(u",\n");
    appendKey(out, u"\"generatedImagePath\": ", inner);
    appendOptionalString(out, m.generatedImagePath);
    out.append(u",\n");
    appendKey(out, u"\"generatedImagePaths\": ", inner);
    appendStringList(out, m.generatedImagePaths, inner);
    out.append(u",\n");
    appendKey(out, u"\"generatedImageInfo\": ", inner);
    appendOptionalString(out, m.generatedImageInfo);
    out.append(u",\n");
    appendKey(out, u"\"participantId\": ", inner);
    appendOptionalString(out, m.participantId);
    out.append(u",\n");
    appendKey(out, u"\"expression\": ", inner);
    appendOptionalString(out, m.expression);
    out.append(u",\n");
    appendKey(out, u"\"alternatives\": ", inner);
    // Recurses with the depth of this key, so nested messages are indented below it; the recursion
    // ends where a message has no alternatives.
    if (m.alternatives)
        appendMessages(out, *m.alternatives, inner);
    else
        out += QLatin1StringView("null");
    out.append(u",\n");
    appendKey(out, u"\"alternativeIndex\": ", inner);
    if (m.alternativeIndex)
        out += QString::number(*m.alternativeIndex);
    else
        out += QLatin1StringView("null");
    out += u'\n';
    appendIndent(out, depth);
    out += u'}';
}

void ExportJson::appendMessages(QString &out, const QList<ChatMessage> &messages, int depth)
{
    if (messages.isEmpty()) {
        out += QLatin1StringView("[]");
        return;
    }
    out += QLatin1StringView("[\n");
    for (qsizetype i = 0; i < messages.size(); ++i) {
        // The separator goes before every item but the first, which leaves no trailing comma.
        if (i > 0) out.append(u",\n");
        appendIndent(out, depth + 1);
        appendMessage(out, messages[i], depth + 1);
    }
    out += u'\n';
    appendIndent(out, depth);
    out += u']';
}
