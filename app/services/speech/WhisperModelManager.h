#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// One Whisper model of the catalogue.
struct WhisperModelSpec {
    QString id;
    QString title;
    QString description;
    QString sizeText;
    QString folderName;
    // The archive's SHA-256 when known; the download checks it.
    std::optional<QString> sha256{};

    QString jobId() const { return QStringLiteral("asset:whisper-") + id; }
    QString archiveUrl() const;
};

// The three files of a model.
struct WhisperModelPaths {
    QString decoder;
    QString encoder;
    QString tokens;
};

// The on-device Whisper models: the catalogue, the selected model, downloads
// through the shared download engine, the files on disk, readiness, deletion,
// and the Silero voice-activity model beside them (all in "stt_models" of the
// support folder).
class WhisperModelManager : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kDefaultModelId = "tiny";
    static constexpr const char *kVadJobId = "asset:whisper-vad";
    static constexpr const char *kVadFileName = "silero_vad.onnx";

    static WhisperModelManager &instance();

    static const QList<WhisperModelSpec> &catalogue();
    static std::optional<WhisperModelSpec> byId(const QString &id);
    // Any file of the folder's tree: tokens, encoder and decoder (".int8." preferred).
    static std::optional<WhisperModelPaths> resolveOnnxPaths(const QString &folder);
    // "stt_models" in the support folder.
    static QString modelsRoot();

    QString selectedModelId() const { return m_selectedId; }
    WhisperModelSpec selectedEntry() const;
    // A catalogue id is selected; anything else selects "tiny".
    void setSelectedModelId(const QString &id);

    QCoro::Task<bool> downloadModel(std::optional<QString> id = std::nullopt);
    bool isDownloading() const;
    bool isDownloadingModel(const WhisperModelSpec &model) const;
    std::optional<QString> lastDownloadError() const { return m_lastDownloadError; }
    double progress() const { return m_progress; }

    QString modelDirectory(const WhisperModelSpec &model) const;
    std::optional<WhisperModelPaths> resolveModelPaths(std::optional<QString> id = std::nullopt) const;
    bool isModelReady(std::optional<QString> id = std::nullopt) const;
    // The given (or selected) model when ready, else the first ready one in the
    // fallback order, which then becomes selected; none when no model is ready.
    std::optional<QString> resolveUsableModelId(std::optional<QString> id = std::nullopt);
    bool hasAnyModelReady();
    void deleteModel(const QString &id);

    // Start-up: resumes the model downloads a restart interrupted.
    QCoro::Task<void> resumeInterruptedDownloads();

    QCoro::Task<bool> ensureVadModel();
    std::optional<QString> resolveVadModelPath() const;
    bool isVadModelReady() const { return resolveVadModelPath().has_value(); }
    // The voice-activity model's download source (tests point it at 127.0.0.1).
    static QString vadUrl();
    // Tests: how a model's folder is renamed into place (empty: the file system's rename).
    static void setFolderRenameForTesting(std::function<bool(const QString &, const QString &)> rename);

Q_SIGNALS:
    void progressChanged(double progress);
    // The selection moved to another ready model on its own (the setting follows).
    void selectionResolved(const QString &id);
    void modelsChanged();

private:
    explicit WhisperModelManager(QObject *parent = nullptr);
    const WhisperModelSpec &rowFor(const std::optional<QString> &id) const;
    void putProgress(double value);
    QString stagingDirectory(const WhisperModelSpec &model) const;
    bool moveStagedModel(const QString &staging, const WhisperModelSpec &model);

    QString m_selectedId = QString::fromLatin1(kDefaultModelId);
    std::optional<QString> m_lastDownloadError;
    double m_progress = 0;
};
