#pragma once

// The values every image back-end shares: one text-to-image request, its
// result, a progress report, the cancellation, and the server's catalogue
// entries.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>

struct Txt2ImgParams {
    QString prompt;
    QString negativePrompt;
    int steps = 20;
    double cfgScale = 7.0;
    int width = 512;
    int height = 512;
    QString samplerName = QStringLiteral("Euler a");
    std::optional<QString> scheduler;
    std::int64_t seed = -1;
    int batchSize = 1;
    bool enableHr = false;
    double hrScale = 2.0;
    std::optional<QString> hrUpscaler;
    double denoisingStrength = 0.7;
    bool restoreFaces = false;
    bool tiling = false;
    std::optional<QString> loraName;
    double loraWeight = 1.0;

    nlohmann::ordered_json toJson() const;
};

struct GeneratedImage {
    QByteArray imageBytes;
    QList<QByteArray> images;
    QString info;
};

struct GenerationProgress {
    double fraction = 0;
};

// A generation stopped because it was cancelled (here or on the server).
class ImageGenerationCancelled : public std::runtime_error
{
public:
    ImageGenerationCancelled() : std::runtime_error("Image generation cancelled") {}
    QString toString() const { return QStringLiteral("Image generation cancelled"); }
};

// A failure of an image back-end with the text the user or the classifiers read.
class ImageGenError : public std::runtime_error
{
public:
    explicit ImageGenError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

struct SDModel {
    QString title;
    QString modelName;

    // Throws ImageGenError for a "hash" or "filename" that is not text.
    static SDModel fromJson(const nlohmann::ordered_json &json);
    friend bool operator==(const SDModel &, const SDModel &) = default;
};

struct SDSampler {
    QString name;
    QStringList aliases;

    static SDSampler fromJson(const nlohmann::ordered_json &json);
    friend bool operator==(const SDSampler &, const SDSampler &) = default;
};

struct SDScheduler {
    QString name;
    QString label;

    static SDScheduler fromJson(const nlohmann::ordered_json &json);
    friend bool operator==(const SDScheduler &, const SDScheduler &) = default;
};
