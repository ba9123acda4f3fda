/*
 * Tells whether a contestant has an answer to show and which text that is, and saves and restores
 * its outcome. Of the texts, the JSON holds sampleAnswer but not content or reasoning, and the
 * prompt counters are left out too, so a restored result has their defaults. The contestant and
 * its metrics are required when reading, while the other fields have fallbacks.
 */
#include "services/arena/ArenaContestantResult.h"

#include "utils/JsonSupport.h"

using json = nlohmann::ordered_json;

bool ArenaContestantResult::hasContent() const
{
    // White space alone does not count as an answer in either text.
    return !content.trimmed().isEmpty() || !sampleAnswer.trimmed().isEmpty();
}

const QString &ArenaContestantResult::displayContent() const
{
    // The sample answer goes first once it is set. The result refers to a member, so it must not
    // outlive this object.
    return sampleAnswer.isEmpty() ? content : sampleAnswer;
}

json ArenaContestantResult::toJson() const
{
    json out = json::object();
    out["contestant"] = contestant.toJson();
    out["sampleAnswer"] = sampleAnswer.toStdString();
    out["error"] = Json::fromOptional(error);
    out["status"] = ArenaEnums::name(status).toStdString();
    out["metrics"] = metrics.toJson();
    json list = json::array();
    for (const ArenaMetrics &sample : samples) {
        list.push_back(sample.toJson());
    }
    out["samples"] = std::move(list);
    out["fit"] = fit ? json(ArenaEnums::name(*fit).toStdString()) : json(nullptr);
    return out;
}

ArenaContestantResult ArenaContestantResult::fromJson(const json &value)
{
    Json::requireObject(value, "result");
    ArenaContestantResult r;
    r.contestant =
        Json::nested("contestant", [&] { return ArenaContestant::fromJson(Json::require(value, "contestant")); });
    r.metrics = Json::nested("metrics", [&] { return ArenaMetrics::fromJson(Json::require(value, "metrics")); });
    r.sampleAnswer = Json::optString(value, "sampleAnswer").value_or(QString());
    // content is not saved, so it is refilled from the sample answer for readers that use it
    // directly.
    r.content = r.sampleAnswer;
    r.error = Json::optString(value, "error");
    const std::optional<QString> status = Json::optString(value, "status");
    // A missing or unknown status is read as done, so it counts as final.
    r.status =
        status ? ArenaEnums::statusNamed(*status).value_or(ArenaContestantStatus::done) : ArenaContestantStatus::done;
    r.samples = Json::optObjectList<ArenaMetrics>(value, "samples", [](const json &m) {
                    return ArenaMetrics::fromJson(m);
                }).value_or(QList<ArenaMetrics>());
    if (const std::optional<QString> fit = Json::optString(value, "fit")) {
        // An unknown name becomes runs, while a missing fit stays unset.
        r.fit = ArenaEnums::fitNamed(*fit).value_or(ModelFit::runs);
    }
    return r;
}
