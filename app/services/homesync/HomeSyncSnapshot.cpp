#include "services/homesync/HomeSyncSnapshot.h"

#include "services/homesync/HomeSyncTime.h"
#include "utils/JsonSupport.h"

namespace
{

template <typename Record> Json::Value syncRecordList(const QList<Record> &records)
{
    Json::Value list = Json::Value::array();
    for (const Record &record : records)
        list.push_back(record.toJson());
    return list;
}

Json::Value syncTextList(const QStringList &texts)
{
    Json::Value list = Json::Value::array();
    for (const QString &text : texts)
        list.push_back(text.toStdString());
    return list;
}

// A list of records: another kind of value reads as empty, elements that are
// not objects are dropped, and a record that its reader refuses fails the whole.
template <typename Record, typename Read> QList<Record> parseList(const Json::Value &json, const char *key, Read &&read)
{
    QList<Record> out;
    const Json::Value *list = Json::find(json, key);
    if (!list || !list->is_array()) return out;
    out.reserve(qsizetype(list->size()));
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Json::Value &element = (*list)[i];
        if (!element.is_object()) continue;
        out.append(Json::nested(
            key, [&] { return Json::nested("[" + std::to_string(i) + "]", [&] { return read(element); }); }));
    }
    return out;
}

// Non-empty texts of a list; anything else is dropped.
QStringList parseStrings(const Json::Value &json, const char *key)
{
    QStringList out;
    const Json::Value *list = Json::find(json, key);
    if (!list || !list->is_array()) return out;
    for (const Json::Value &element : *list) {
        if (element.is_string() && !element.get_ref<const std::string &>().empty())
            out.append(Json::toQString(element));
    }
    return out;
}

} // namespace

nlohmann::ordered_json HomeSyncSnapshot::toJson() const
{
    Json::Value json = Json::Value::object();
    json["folders"] = syncRecordList(folders);
    json["conversations"] = syncRecordList(conversations);
    json["deletedConversations"] = syncRecordList(deletedConversations);
    json["deletedFolders"] = syncRecordList(deletedFolders);
    json["personaCatalog"] = syncRecordList(personaCatalog);
    json["personas"] = syncRecordList(personas);
    json["syncPersonaIds"] = syncTextList(syncPersonaIds);
    json["personasEnabled"] = personasEnabled;
    if (personasUpdatedAt) json["personasUpdatedAt"] = HomeSyncTime::write(*personasUpdatedAt).toStdString();
    if (known) {
        // Ids are unique already: append without the ordered map's linear key search.
        Json::Value ordered = Json::Value::object();
        auto &entries = ordered.get_ref<Json::Value::object_t &>();
        entries.reserve(std::size_t(known->size()));
        for (auto it = known->cbegin(); it != known->cend(); ++it)
            entries.emplace_back(it.key().toStdString(), it.value().toStdString());
        json["known"] = std::move(ordered);
    }
    if (!deletedPersonas.isEmpty()) json["deletedPersonas"] = syncRecordList(deletedPersonas);
    if (!deletedMemories.isEmpty()) json["deletedMemories"] = syncRecordList(deletedMemories);
    if (!files.isEmpty()) json["files"] = syncRecordList(files);
    if (!wantFiles.isEmpty()) json["wantFiles"] = syncTextList(wantFiles);
    if (!unavailableFiles.isEmpty()) json["unavailableFiles"] = syncTextList(unavailableFiles);
    if (fileSync) json["fileSync"] = true;
    return json;
}

HomeSyncSnapshot HomeSyncSnapshot::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "snapshot");
    HomeSyncSnapshot s;
    s.folders = parseList<ChatFolder>(json, "folders", [](const Json::Value &v) { return ChatFolder::fromJson(v); });
    s.conversations = parseList<HomeSyncConversation>(
        json, "conversations", [](const Json::Value &v) { return HomeSyncConversation::fromJson(v); });
    const auto tombstone = [](const Json::Value &v) { return HomeSyncTombstone::fromJson(v); };
    s.deletedConversations = parseList<HomeSyncTombstone>(json, "deletedConversations", tombstone);
    s.deletedFolders = parseList<HomeSyncTombstone>(json, "deletedFolders", tombstone);
    s.personaCatalog = parseList<HomeSyncPersonaInfo>(
        json, "personaCatalog", [](const Json::Value &v) { return HomeSyncPersonaInfo::fromJson(v); });
    s.personas =
        parseList<HomeSyncPersona>(json, "personas", [](const Json::Value &v) { return HomeSyncPersona::fromJson(v); });
    if (const Json::Value *ids = Json::find(json, "syncPersonaIds")) {
        if (!ids->is_array()) Json::failType("syncPersonaIds", "an array", *ids);
        for (const Json::Value &element : *ids) {
            const QString id = Json::textOf(element);
            if (!id.isEmpty()) s.syncPersonaIds.append(id);
        }
    }
    s.personasEnabled = Json::optBool(json, "personasEnabled").value_or(false);
    if (const std::optional<QString> text = Json::optString(json, "personasUpdatedAt"))
        s.personasUpdatedAt = HomeSyncTime::parse(*text);
    if (const Json::Value *known = Json::find(json, "known"); known && known->is_object()) {
        HomeSyncManifest manifest;
        manifest.reserve(qsizetype(known->size()));
        for (auto it = known->cbegin(); it != known->cend(); ++it)
            manifest.insert(QString::fromStdString(it.key()), Json::textOf(it.value()));
        s.known = std::move(manifest);
    }
    s.deletedPersonas = parseList<HomeSyncTombstone>(json, "deletedPersonas", tombstone);
    s.deletedMemories = parseList<HomeSyncTombstone>(json, "deletedMemories", tombstone);
    if (const Json::Value *files = Json::find(json, "files"); files && files->is_array()) {
        for (const Json::Value &element : *files) {
            if (!element.is_object()) continue;
            const Json::Value *path = Json::find(element, "path");
            const Json::Value *data = Json::find(element, "data");
            if (!path || !path->is_string() || !data || !data->is_string()) continue;
            if (data->get_ref<const std::string &>().empty()) continue;
            s.files.append(HomeSyncFile{Json::toQString(*path), Json::toQString(*data)});
        }
    }
    s.wantFiles = parseStrings(json, "wantFiles");
    s.unavailableFiles = parseStrings(json, "unavailableFiles");
    const Json::Value *fileSync = Json::find(json, "fileSync");
    s.fileSync = fileSync && fileSync->is_boolean() && fileSync->get<bool>();
    return s;
}

HomeSyncSnapshot HomeSyncSnapshot::withConversations(QList<HomeSyncConversation> list) const
{
    HomeSyncSnapshot copy = *this;
    copy.conversations = std::move(list);
    copy.known.reset();
    copy.files.clear();
    copy.wantFiles.clear();
    copy.unavailableFiles.clear();
    return copy;
}

HomeSyncSnapshot HomeSyncSnapshot::withFiles(FileChanges changes) const
{
    HomeSyncSnapshot copy = *this;
    copy.fileSync = changes.fileSync;
    copy.files = std::move(changes.files);
    copy.unavailableFiles = std::move(changes.unavailableFiles);
    copy.wantFiles = std::move(changes.wantFiles);
    return copy;
}
