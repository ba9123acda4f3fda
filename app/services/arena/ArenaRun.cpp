/*
 * Converts a saved race to JSON and back. Writing stores each field under a fixed key that reading
 * looks up again, so a key must change on both sides together. Reading fills in defaults for
 * absent fields, which lets sparse documents load, but insists on an id.
 */
#include "services/arena/ArenaRun.h"

#include "utils/JsonSupport.h"

using json = nlohmann::ordered_json;

json ArenaRun::toJson() const
{
    json out = json::object();
    out["id"] = id.toStdString();
    out["createdAt"] = createdAt.toLocal().toIso8601().toStdString();
    out["mode"] = ArenaEnums::name(mode).toStdString();
    out["promptLabel"] = promptLabel.toStdString();
    out["promptSetId"] = Json::fromOptional(promptSetId);
    out["promptSetVersion"] = Json::fromOptional(promptSetVersion);
    json list = json::array();
    // The results keep their order, which reading preserves in turn.
    for (const ArenaContestantResult &r : results) {
        list.push_back(r.toJson());
    }
    out["results"] = std::move(list);
    out["winnerId"] = Json::fromOptional(winnerId);
    out["userPickId"] = Json::fromOptional(userPickId);
    out["platform"] = platform.toStdString();
    out["deviceName"] = deviceName.toStdString();
    out["deviceClass"] = deviceClass.toStdString();
    out["chip"] = chip.toStdString();
    out["ramGb"] = ramGb;
    out["appVersion"] = appVersion.toStdString();
    return out;
}

ArenaRun ArenaRun::fromJson(const json &value, std::optional<Timestamp> now)
{
    Json::requireObject(value, "run");
    ArenaRun run;
    run.id = Json::string(value, "id");
    std::optional<Timestamp> created;
    // Anything but a string counts as absent here instead of failing, and text that does not parse
    // ends the same way: the run is then dated with the given time, or with the current one.
    if (const json *text = Json::find(value, "createdAt"); text && text->is_string()) {
        created = Timestamp::fromIso8601(Json::toQString(*text));
    }
    run.createdAt = created ? created->toLocal() : now.value_or(Timestamp::now()).toLocal();
    const std::optional<QString> mode = Json::optString(value, "mode");
    // A mode name that is not known falls back to compare, just like a missing one, so it does not
    // make the run unreadable.
    run.mode = mode ? ArenaEnums::modeNamed(*mode).value_or(ArenaMode::compare) : ArenaMode::compare;
    run.promptLabel = Json::optString(value, "promptLabel").value_or(QString());
    run.promptSetId = Json::optString(value, "promptSetId");
    if (const json *version = Json::find(value, "promptSetVersion")) {
        // A missing version stays empty. A value that is present must be a number that converts to
        // int; text such as "2" is rejected.
        const std::optional<int> number = version->is_number() ? Json::integerOf<int>(*version) : std::optional<int>();
        if (!number) Json::failType("promptSetVersion", "a number", *version);
        run.promptSetVersion = number;
    }
    run.results = Json::optObjectList<ArenaContestantResult>(value, "results", [](const json &r) {
                      return ArenaContestantResult::fromJson(r);
                  }).value_or(QList<ArenaContestantResult>());
    // Taken as stored; the winner is not worked out again from the results.
    run.winnerId = Json::optString(value, "winnerId");
    run.userPickId = Json::optString(value, "userPickId");
    // Platform and device name get a readable placeholder, whereas the other device details become
    // empty text, or 0 for the memory.
    run.platform = Json::optString(value, "platform").value_or(QStringLiteral("unknown"));
    run.deviceName = Json::optString(value, "deviceName").value_or(QStringLiteral("Unknown device"));
    run.deviceClass = Json::optString(value, "deviceClass").value_or(QString());
    run.chip = Json::optString(value, "chip").value_or(QString());
    run.ramGb = Json::optDouble(value, "ramGb").value_or(0);
    run.appVersion = Json::optString(value, "appVersion").value_or(QString());
    return run;
}
