/*
 * Turns a download job into ordered JSON and back, with its two enums stored as text. The reader
 * compares stored text with what the toString functions return for the status, so writing and
 * reading share one spelling there; the kinds are spelled out a second time and must match by
 * hand. Optional keys fall back to defaults when absent, and a status that cannot be recognised
 * becomes queued.
 */
#include "services/downloads/ModelDownloadJob.h"

#include "utils/JsonSupport.h"

using namespace Qt::StringLiterals;

QString toString(ModelDownloadJobKind kind)
{
    switch (kind) {
    case ModelDownloadJobKind::archive:
        return u"archive"_s;
    case ModelDownloadJobKind::multiFile:
        return u"multiFile"_s;
    case ModelDownloadJobKind::singleFile:
        break;
    }
    // Reached by singleFile through the break, and by a number outside the enum.
    return u"singleFile"_s;
}

QString toString(ModelDownloadJobStatus status)
{
    switch (status) {
    case ModelDownloadJobStatus::queued:
        return u"queued"_s;
    case ModelDownloadJobStatus::downloading:
        return u"downloading"_s;
    case ModelDownloadJobStatus::extracting:
        return u"extracting"_s;
    case ModelDownloadJobStatus::ready:
        return u"ready"_s;
    case ModelDownloadJobStatus::failed:
        return u"failed"_s;
    case ModelDownloadJobStatus::interrupted:
        return u"interrupted"_s;
    case ModelDownloadJobStatus::cancelled:
        return u"cancelled"_s;
    }
    // The cases above cover the whole enum, so this only serves a number outside it.
    return u"queued"_s;
}

nlohmann::ordered_json ModelDownloadJob::toJson() const
{
    Json::Value json = Json::Value::object();
    json["id"] = Json::fromQString(id);
    json["displayName"] = Json::fromQString(displayName);
    json["kind"] = Json::fromQString(toString(kind));
    json["sourceUrl"] = Json::fromQString(sourceUrl);
    json["destPath"] = Json::fromQString(destPath);
    json["extractDir"] = Json::fromOptional(extractDir);
    json["status"] = Json::fromQString(toString(status));
    json["progress"] = progress;
    json["bytesDownloaded"] = bytesDownloaded;
    json["bytesTotal"] = Json::fromOptional(bytesTotal);
    json["bytesPerSecond"] = bytesPerSecond;
    json["errorMessage"] = Json::fromOptional(errorMessage);
    json["completedAt"] = Json::fromOptional(completedAt);
    return json;
}

ModelDownloadJob ModelDownloadJob::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "ModelDownloadJob");
    ModelDownloadJob job;
    job.id = Json::string(json, "id");
    // A record without a display name is shown under its id.
    job.displayName = Json::optString(json, "displayName").value_or(job.id);
    const QString kind = Json::optString(json, "kind").value_or(QString());
    // Absent or unknown text reads as singleFile, the kind that has no unpacking step.
    job.kind = kind == u"archive"     ? ModelDownloadJobKind::archive
               : kind == u"multiFile" ? ModelDownloadJobKind::multiFile
                                      : ModelDownloadJobKind::singleFile;
    job.sourceUrl = Json::string(json, "sourceUrl");
    job.destPath = Json::string(json, "destPath");
    job.extractDir = Json::optString(json, "extractDir");
    const QString status = Json::optString(json, "status").value_or(QString());
    // Queued stays in place for absent or unknown text, which is why the loop need not list it:
    // "ready" matches and replaces it, "paused" would match nothing. A status added to the enum
    // must be added to the loop too, or it reads back as queued.
    job.status = ModelDownloadJobStatus::queued;
    for (ModelDownloadJobStatus s :
         {ModelDownloadJobStatus::downloading, ModelDownloadJobStatus::extracting, ModelDownloadJobStatus::ready,
          ModelDownloadJobStatus::failed, ModelDownloadJobStatus::interrupted, ModelDownloadJobStatus::cancelled})
        if (status == toString(s)) job.status = s;
    job.progress = Json::optDouble(json, "progress").value_or(0.0);
    job.bytesDownloaded = Json::optInt64(json, "bytesDownloaded").value_or(0);
    job.bytesTotal = Json::optInt64(json, "bytesTotal");
    job.bytesPerSecond = Json::optInt64(json, "bytesPerSecond").value_or(0);
    job.errorMessage = Json::optString(json, "errorMessage");
    job.completedAt = Json::optString(json, "completedAt");
    return job;
}
