#pragma once

// The client of an AUTOMATIC1111 (or Forge) server's "sdapi" routes, and the
// saver of generated pictures for every back-end.

#include "models/OrderedMap.h"
#include "services/imagegen/ImageGenTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class ServerHttpClient;

class ImageGenerationService
{
public:
    using ProgressCallback = std::function<void(const GenerationProgress &)>;

    static ImageGenerationService &instance();
    ImageGenerationService();
    ~ImageGenerationService();

    QCoro::Task<GeneratedImage> generateImage(QString baseUrl, Txt2ImgParams params,
                                              std::optional<TextMap> headers = std::nullopt,
                                              ProgressCallback onProgress = {});
    // None when the address answers as an AUTOMATIC1111 server, else a problem text.
    QCoro::Task<std::optional<QString>> testConnection(QString baseUrl, std::optional<TextMap> headers = std::nullopt);
    QCoro::Task<void> refreshAll(QString baseUrl, std::optional<TextMap> headers = std::nullopt);
    QCoro::Task<void> switchModel(QString baseUrl, QString title, std::optional<TextMap> headers = std::nullopt);
    QCoro::Task<void> interrupt(QString baseUrl, std::optional<TextMap> headers = std::nullopt);

    // Writes each picture into "generated_images" as <prefix>_<ms>_<i><ext>;
    // the prefix keeps only letters, digits, "_" and "-". Throws ImageGenError.
    QCoro::Task<QStringList> saveImages(QList<QByteArray> images, QString prefix);
    // The prefix as it is used in file names.
    static QString safeFilePrefix(const QString &prefix);

    static nlohmann::ordered_json sanitizeForA1111(const nlohmann::ordered_json &request,
                                                   const QList<SDSampler> &samplers,
                                                   const QList<SDScheduler> &schedulers);

    QList<SDModel> models;
    QList<SDSampler> samplers;
    QList<SDScheduler> schedulers;
    std::optional<QString> currentModel;

private:
    QCoro::Task<void> _fetchSamplers(QString baseUrl, std::optional<TextMap> headers);
    QCoro::Task<void> _fetchSchedulers(QString baseUrl, std::optional<TextMap> headers);
    QCoro::Task<void> _fetchModels(QString baseUrl, std::optional<TextMap> headers);
    QCoro::Task<void> _fetchUpscalers(QString baseUrl, std::optional<TextMap> headers);
    // `started` is handed the poll's reply, so the generation can abort it.
    QCoro::Task<std::optional<GenerationProgress>> _pollProgress(QString baseUrl, std::optional<TextMap> headers,
                                                                 std::function<void(QNetworkReply *)> started = {});

    std::shared_ptr<ServerHttpClient> m_http;
};
