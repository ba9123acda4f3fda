#include "services/cloud/CloudWire.h"

using json = nlohmann::ordered_json;

namespace
{

[[noreturn]] void refuseWireShape(const char *what)
{
    throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("malformed request: ") + QLatin1String(what));
}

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
    return "==";
}

} // namespace

namespace CloudWire
{

json queryToJson(const CloudQuery &query)
{
    json filters = json::array();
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
    if (!version.is_number_integer()) refuseWireShape("version");
    read.version = version.get<qint64>();
    return read;
}

json documentToJson(const CloudDocument &document)
{
    return {{"id", document.id.toStdString()}, {"data", document.data}};
}

CloudDocument documentFromJson(const json &value)
{
    if (!value.is_object()) refuseWireShape("document");
    CloudDocument document;
    document.id = wireText(value, "id");
    document.data = wireMember(value, "data");
    if (!document.data.is_object()) refuseWireShape("data");
    return document;
}

QList<CloudDocument> documentsFromJson(json &&list)
{
    if (!list.is_array()) refuseWireShape("documents");
    QList<CloudDocument> out;
    out.reserve(qsizetype(list.size()));
    for (json &value : list) {
        if (!value.is_object()) refuseWireShape("document");
        CloudDocument document;
        document.id = wireText(value, "id");
        const auto data = value.find("data");
        if (data == value.end() || !data->is_object()) refuseWireShape("data");
        document.data = std::move(*data);
        out.append(std::move(document));
    }
    return out;
}

} // namespace CloudWire
