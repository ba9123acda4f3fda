#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

enum class ModelDownloadJobKind { singleFile, archive, multiFile };
enum class ModelDownloadJobStatus { queued, downloading, extracting, ready, failed, interrupted, cancelled };

QString toString(ModelDownloadJobKind kind);
QString toString(ModelDownloadJobStatus status);

// One download of the shared download engine. The engine owns the record and
// changes it while the transfer runs; progress callbacks read it live.
struct ModelDownloadJob {
    QString id{};
    QString displayName{};
    ModelDownloadJobKind kind = ModelDownloadJobKind::singleFile;
    QString sourceUrl{};
    QString destPath{};
    std::optional<QString> extractDir{};
    ModelDownloadJobStatus status = ModelDownloadJobStatus::queued;
    double progress = 0;
    qint64 bytesDownloaded = 0;
    std::optional<qint64> bytesTotal{};
    qint64 bytesPerSecond = 0;
    std::optional<QString> errorMessage{};
    std::optional<QString> completedAt{};

    // Where the bytes go until the transfer is complete.
    QString partialPath() const { return destPath + QStringLiteral(".part"); }
    bool isActive() const
    {
        return status == ModelDownloadJobStatus::queued || status == ModelDownloadJobStatus::downloading ||
               status == ModelDownloadJobStatus::extracting;
    }

    nlohmann::ordered_json toJson() const;
    // Throws JsonFormatError without "id", "sourceUrl" or "destPath", or on a mistyped value.
    static ModelDownloadJob fromJson(const nlohmann::ordered_json &json);
};
