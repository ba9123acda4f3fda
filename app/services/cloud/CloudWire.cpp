/*
 * Translates queries, batch writes, read versions and documents to JSON and back. Writers and
 * readers mirror each other: the keys and operator names one side writes are those the other
 * demands, so both must change together. Readers check shapes through a few shared helpers, which
 * end in one CloudError naming the offending part. Lists of documents have two ways in: a parsed
 * list has its fields moved out, while raw text is cut into element slices, grouped into runs and
 * parsed on the global thread pool. Nothing is kept between calls.
 */
#include "services/cloud/CloudWire.h"

#include "utils/JsonInput.h"
#include "utils/JsonQuickRead.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <vector>

using json = nlohmann::ordered_json;

namespace
{

// Being noreturn lets callers use it as the last branch of a chain or before a dereference without
// a return of their own. `what` ends the message, as in "malformed request: limit".
[[noreturn]] void refuseWireShape(const char *what)
{
    throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("malformed request: ") + QLatin1String(what));
}

// The reference points into `object`, which must outlive its use. Callers check is_object() first
// so that a wrong outer shape is refused under its own name, not as a missing key.
const json &wireMember(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end()) refuseWireShape(key);
    return *it;
}

QString wireText(const json &object, const char *key)
{
    const json &value = wireMember(object, key);
    if (!value.is_string()) refuseWireShape(key);
    return QString::fromStdString(value.get<std::string>());
}

// These names must match the ones queryFromJson compares against, or a query written here is
// refused there.
const char *filterOpName(CloudFilter::Op op)
{
    switch (op) {
    case CloudFilter::Op::equal:
        return "==";
    case CloudFilter::Op::in:
        return "in";
    case CloudFilter::Op::arrayContains:
        return "array-contains";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "==";
}

// A document of a list, its fields moved out of `value`.
CloudDocument takeWireDocument(json &value)
{
    if (!value.is_object()) refuseWireShape("document");
    CloudDocument document;
    document.id = wireText(value, "id");
    const auto data = value.find("data");
    if (data == value.end() || !data->is_object()) refuseWireShape("data");
    // The move spares a deep copy of the fields but leaves `value` without them, so an element can
    // be taken only once.
    document.data = std::move(*data);
    return document;
}

bool isWireSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where each element of a JSON array's text begins and ends (the commas
// between them found outside strings and brackets); none when the text is
// not one array at that level. The elements themselves are left to the
// parser.
std::optional<std::vector<std::string_view>> wireArrayElements(std::string_view text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isWireSpace(text[first]))
        ++first;
    while (last > first && isWireSpace(text[last - 1]))
        --last;
    // The length test keeps a lone "[" from serving as both opening and closing bracket.
    if (last - first < 2 || text[first] != '[' || text[last - 1] != ']') return std::nullopt;
    const std::string_view inner = text.substr(first + 1, last - first - 2);
    std::vector<std::string_view> elements;
    // An empty array gives an empty list, not none. Without this, "[ ]" would yield one blank
    // element and fail in the parser.
    if (std::all_of(inner.begin(), inner.end(), isWireSpace)) return elements;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c == '"') {
            // To the closing quote: the next one not escaped by an odd run of
            // backslashes (found a block at a time, most text being strings).
            for (;;) {
                const void *quote = std::memchr(inner.data() + i + 1, '"', inner.size() - i - 1);
                if (!quote) return std::nullopt;
                i = std::size_t(static_cast<const char *>(quote) - inner.data());
                std::size_t backslashes = 0;
                // The loop needs no lower bound, since the opening quote stops it at the latest.
                // In "a\"b" one backslash precedes the inner quote, so the search goes on; in
                // "a\\" there are two, so the quote closes the string.
                while (inner[i - 1 - backslashes] == '\\')
                    ++backslashes;
                if (backslashes % 2 == 0) break;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // Catches text such as [1],[2], which begins and ends with brackets but is two arrays:
            // the inner text is 1],[2 and its first bracket takes the depth to -1. Both bracket
            // kinds share one counter, so a mismatched pair is left for the parser to refuse.
            if (--depth < 0) return std::nullopt;
        } else if (c == ',' && depth == 0) {
            elements.push_back(inner.substr(start, i - start));
            start = i + 1;
        }
    }
    if (depth != 0) return std::nullopt;
    // The last element has no comma after it. After a trailing comma, as in [1,], this slice is
    // empty and is left to the parser.
    elements.push_back(inner.substr(start));
    return elements;
}

// One run of elements read into documents; false when one is malformed.
struct WirePiece {
    std::size_t begin = 0;
    std::size_t end = 0;
    QList<CloudDocument> documents;
    bool failed = false;
};

// An element as the host writes it, {"id":"<id>","data":{...}} with an id
// of plain text: the document read without the object around it (three
// allocations fewer a document). None for anything else, which is then read
// whole; the fields are nested one level less here, so one level less deep.
std::optional<CloudDocument> quickWireDocument(std::string_view element)
{
    constexpr std::string_view head = R"({"id":")";
    constexpr std::string_view middle = R"(","data":)";
    // The 3 stands for the smallest data, {}, and the outer closing brace. The shortest match is
    // therefore 7 + 9 + 3 = 19 characters: {"id":"","data":{}}.
    if (element.size() < head.size() + middle.size() + 3 || element.substr(0, head.size()) != head ||
        element.back() != '}')
        return std::nullopt;
    const std::size_t idEnd = element.find('"', head.size());
    if (idEnd == std::string_view::npos || element.substr(idEnd, middle.size()) != middle) return std::nullopt;
    const std::string_view id = element.substr(head.size(), idEnd - head.size());
    // Refusing backslashes proves that the quote found above really ends the id, not an escaped
    // one inside it. With only printable ASCII left, the Latin-1 conversion below is exact.
    if (!std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; }))
        return std::nullopt;
    const std::size_t dataStart = idEnd + middle.size();
    CloudDocument document;
    if (!JsonQuickRead::tryRead(element.substr(dataStart, element.size() - 1 - dataStart), document.data,
                                JsonInput::kMaxJsonDepth - 1) ||
        !document.data.is_object())
        return std::nullopt;
    document.id = QString::fromLatin1(id.data(), qsizetype(id.size()));
    return document;
}

// Runs on pool threads, so a failure caught here becomes a flag that documentsFromText turns into
// a refusal on the calling thread. `elements` is shared and only read; each call writes to its own
// piece. After a failure `documents` may be half filled and must not be used.
void readWirePiece(const std::vector<std::string_view> &elements, WirePiece &piece)
{
    try {
        piece.documents.reserve(qsizetype(piece.end - piece.begin));
        for (std::size_t i = piece.begin; i < piece.end; ++i) {
            // None covers both another valid spelling, such as added spaces or reordered keys, and
            // broken text; the full parse below tells them apart.
            if (std::optional<CloudDocument> quick = quickWireDocument(elements[i])) {
                piece.documents.append(std::move(*quick));
                continue;
            }
            json value = JsonQuickRead::parse(elements[i]);
            if (value.is_discarded()) {
                piece.failed = true;
                return;
            }
            piece.documents.append(takeWireDocument(value));
        }
    } catch (const std::exception &) {
        piece.failed = true;
    }
}

} // namespace

namespace CloudWire
{

json queryToJson(const CloudQuery &query)
{
    json filters = json::array();
    // Plain equalities go out as ordinary "==" filters ahead of the others. queryFromJson puts
    // them all into `filters`, so after a round trip `whereEqual` is empty though the conditions
    // are the same.
    for (const auto &[field, value] : query.whereEqual) {
        filters.push_back({{"field", field.toStdString()}, {"op", "=="}, {"value", value}});
    }
    for (const CloudFilter &filter : query.filters) {
        filters.push_back(
            {{"field", filter.field.toStdString()}, {"op", filterOpName(filter.op)}, {"value", filter.value}});
    }
    json out = {{"collection", query.collection.toStdString()}, {"filters", std::move(filters)}};
    if (query.orderBy) {
        out["orderBy"] = query.orderBy->toStdString();
        out["descending"] = query.descending;
    }
    // A limit of 0 is written too, as it differs from having no limit.
    if (query.limit) out["limit"] = *query.limit;
    if (query.startAfter) out["startAfter"] = documentToJson(*query.startAfter);
    return out;
}

CloudQuery queryFromJson(const json &value)
{
    if (!value.is_object()) refuseWireShape("query");
    CloudQuery query;
    query.collection = wireText(value, "collection");
    const json &filters = wireMember(value, "filters");
    if (!filters.is_array()) refuseWireShape("filters");
    for (const json &filter : filters) {
        if (!filter.is_object()) refuseWireShape("filter");
        CloudFilter parsed;
        parsed.field = wireText(filter, "field");
        const QString op = wireText(filter, "op");
        if (op == u"==")
            parsed.op = CloudFilter::Op::equal;
        else if (op == u"in")
            parsed.op = CloudFilter::Op::in;
        else if (op == u"array-contains")
            parsed.op = CloudFilter::Op::arrayContains;
        else
            refuseWireShape("op");
        parsed.value = wireMember(filter, "value");
        if (parsed.op == CloudFilter::Op::in && !parsed.value.is_array()) refuseWireShape("in");
        query.filters.append(std::move(parsed));
    }
    // "descending" is looked at only beside "orderBy", just as queryToJson writes it; alone it is
    // ignored.
    if (const auto it = value.find("orderBy"); it != value.end()) {
        if (!it->is_string()) refuseWireShape("orderBy");
        query.orderBy = QString::fromStdString(it->get<std::string>());
        const auto descending = value.find("descending");
        if (descending != value.end()) {
            if (!descending->is_boolean()) refuseWireShape("descending");
            query.descending = descending->get<bool>();
        }
    }
    if (const auto it = value.find("limit"); it != value.end()) {
        // The type test comes first because get() throws on a non-number. An unsigned value too
        // large for qint64 turns negative in the conversion and is refused with the negatives; the
        // upper bound also makes the cast to int lossless.
        if (!it->is_number_integer() || it->get<qint64>() < 0 || it->get<qint64>() > 100000) refuseWireShape("limit");
        query.limit = int(it->get<qint64>());
    }
    if (const auto it = value.find("startAfter"); it != value.end()) query.startAfter = documentFromJson(*it);
    return query;
}

json writeToJson(const CloudBatchWrite &write)
{
    const char *kind = write.kind == CloudBatchWrite::Kind::set      ? "set"
                       : write.kind == CloudBatchWrite::Kind::update ? "update"
                                                                     : "remove";
    // All five keys are written for every kind, a remove included, because writeFromJson requires
    // each of them.
    return {{"kind", kind},
            {"collection", write.collection.toStdString()},
            {"id", write.id.toStdString()},
            {"data", write.data},
            {"merge", write.merge}};
}

CloudBatchWrite writeFromJson(const json &value)
{
    if (!value.is_object()) refuseWireShape("write");
    CloudBatchWrite write;
    const QString kind = wireText(value, "kind");
    if (kind == u"set")
        write.kind = CloudBatchWrite::Kind::set;
    else if (kind == u"update")
        write.kind = CloudBatchWrite::Kind::update;
    else if (kind == u"remove")
        write.kind = CloudBatchWrite::Kind::remove;
    else
        refuseWireShape("kind");
    write.collection = wireText(value, "collection");
    write.id = wireText(value, "id");
    // The key must be present, but its value may be of any type, null included; no check on it
    // happens here.
    write.data = wireMember(value, "data");
    const json &merge = wireMember(value, "merge");
    if (!merge.is_boolean()) refuseWireShape("merge");
    write.merge = merge.get<bool>();
    return write;
}

json readToJson(const CloudReadVersion &read)
{
    return {{"collection", read.collection.toStdString()}, {"id", read.id.toStdString()}, {"version", read.version}};
}

CloudReadVersion readFromJson(const json &value)
{
    if (!value.is_object()) refuseWireShape("read");
    CloudReadVersion read;
    read.collection = wireText(value, "collection");
    read.id = wireText(value, "id");
    const json &version = wireMember(value, "version");
    // Only whole numbers pass: 3 is taken, 3.0 is refused, so a version is never rounded.
    if (!version.is_number_integer()) refuseWireShape("version");
    read.version = version.get<qint64>();
    return read;
}

json documentToJson(const CloudDocument &document)
{
    return {{"id", document.id.toStdString()}, {"data", document.data}};
}

// Copies the fields, since the input is const; the list readers use takeWireDocument, which moves
// them.
CloudDocument documentFromJson(const json &value)
{
    if (!value.is_object()) refuseWireShape("document");
    CloudDocument document;
    document.id = wireText(value, "id");
    document.data = wireMember(value, "data");
    if (!document.data.is_object()) refuseWireShape("data");
    return document;
}

// Consumes `list`: its elements lose their fields even when a later one is refused.
QList<CloudDocument> documentsFromJson(json &&list)
{
    if (!list.is_array()) refuseWireShape("documents");
    QList<CloudDocument> out;
    out.reserve(qsizetype(list.size()));
    for (json &value : list) {
        out.append(takeWireDocument(value));
    }
    return out;
}

// The slices point into `list`, so its text must stay alive until this returns. `pieces` is an
// upper bound on the parallel runs, not a promise.
QList<CloudDocument> documentsFromText(std::string_view list, int pieces)
{
    const std::optional<std::vector<std::string_view>> elements = wireArrayElements(list);
    if (!elements) refuseWireShape("documents");
    // Runs of about equal length in bytes, in list order.
    const std::size_t count = elements->size();
    // Zero or negative `pieces` counts as 1, and there are never more runs than elements: 8 pieces
    // for 3 elements give 3 runs. An empty list still gets one run, which also keeps the division
    // below from dividing by zero.
    const std::size_t runs =
        std::clamp<std::size_t>(std::size_t(std::max(pieces, 1)), 1, std::max<std::size_t>(count, 1));
    std::vector<WirePiece> parts(runs);
    const std::size_t perRun = list.size() / runs + 1;
    std::size_t element = 0;
    for (std::size_t run = 0; run < runs; ++run) {
        parts[run].begin = element;
        std::size_t bytes = 0;
        // A run closes once it reaches perRun, so it may overshoot by one element. Nine 100-byte
        // elements make a 910-byte list; with 4 runs perRun is 228, each element counts 101, and
        // the runs take 3, 3, 3 and 0. An empty run is harmless. The last run ignores the target,
        // so no element is left over.
        while (element < count && (bytes < perRun || run + 1 == runs)) {
            bytes += (*elements)[element].size() + 1;
            ++element;
        }
        parts[run].end = element;
    }
    if (runs == 1) {
        readWirePiece(*elements, parts[0]);
    } else {
        // Blocks until every piece is done, which the by-reference capture and the joining below
        // rely on.
        QtConcurrent::blockingMap(QThreadPool::globalInstance(), parts,
                                  [&elements](WirePiece &piece) { readWirePiece(*elements, piece); });
    }
    QList<CloudDocument> out;
    out.reserve(qsizetype(count));
    // Joining in run order restores the list's order whichever run finished first. One failed run
    // refuses the whole list, so no partial result gets out.
    for (WirePiece &part : parts) {
        if (part.failed) refuseWireShape("document");
        out.append(std::move(part.documents));
    }
    return out;
}

} // namespace CloudWire
