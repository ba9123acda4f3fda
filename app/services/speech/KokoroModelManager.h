#pragma once

#include "services/speech/TtsLanguageCatalog.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The on-device voice packs in "tts_models" of the support folder: readiness,
// downloads through the shared download engine, placing the unpacked files,
// progress and deletion. Readiness is never cached: every question reads the disk.
class KokoroModelManager : public QObject
{
    Q_OBJECT
public:
    static KokoroModelManager &instance();

    static QString modelsRoot();
    QString getAssetPath(const QString &assetId) const;
    bool isAssetReady(const QString &assetId) const;
    std::optional<QString> resolveAssetId(const QString &language) const;
    bool isLanguageReady(const QString &language) const { return resolveAssetId(language).has_value(); }
    QList<QPair<QString, bool>> languageReadyMap() const;
    bool isModelReady() const;
    QString getModelPath() const;
    QString emptyLexiconPath() const;

    QCoro::Task<bool> downloadAsset(QString assetId);
    QCoro::Task<bool> downloadLanguage(QString language);
    QCoro::Task<bool> downloadModel() { return downloadLanguage(QStringLiteral("en")); }
    void deleteAsset(const QString &assetId);
    void deleteLanguage(const QString &language);
    void deleteModel();

    double downloadProgress() const;
    bool isDownloading() const;
    std::optional<QString> lastError() const { return m_lastError; }
    // Start-up: resumes the pack downloads a restart interrupted.
    QCoro::Task<void> resumeInterruptedDownloads();
    // The folder renames of a pack put in place (tests make one fail); null: the file system's.
    static void setRenameForTesting(std::function<bool(const QString &from, const QString &to)> rename);

Q_SIGNALS:
    void progressChanged(double progress);
    void assetsChanged();

private:
    explicit KokoroModelManager(QObject *parent = nullptr);
    bool moveStagedPack(const QString &staging, const TtsAssetSpec &asset);
    void putProgress(double value);

    std::optional<QString> m_lastError;
};
