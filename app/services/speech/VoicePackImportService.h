#pragma once

#include "services/speech/VoiceCatalog.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AudioClipPlayer;

// What a downloaded voice pack turned out to be.
struct VoicePackInspectResult {
    QString engine; // "kokoro" or "vits"
    QString suggestedId;
    QString suggestedDisplayName;
    QString detectedLanguage = QStringLiteral("en");
    std::optional<QString> locale;
    qint64 totalSizeBytes = 0;
    // The pack root and the files the engine reads.
    QString folder;
    QString modelPath;
    QString tokensPath;
    std::optional<QString> voicesPath;
    std::optional<QString> dataDir;
    std::optional<QString> lexiconPath;
};

// Id, title, language and locale read from a pack's folder name.
struct VoicePackNameMeta {
    QString id;
    QString displayName;
    QString language = QStringLiteral("en");
    std::optional<QString> locale;
};

// Imports a voice pack from a link for the catalogue's curators: downloads
// the archive into a staging folder, unpacks it with the archive extractor's
// path checks, inspects it and speaks a preview with it.
class VoicePackImportService
{
public:
    static VoicePackImportService &instance();
    ~VoicePackImportService();

    // The link as it will be fetched: trimmed, a repository file page turned
    // into its raw file; empty when it is no web address.
    static QString normalizedLink(const QString &link);
    QCoro::Task<VoicePackInspectResult> importFromUrl(QString link, std::function<void(double)> onProgress);
    // Speaks the text with the staged pack. The pack came from a link, so it
    // is loaded in the speech worker process under a time limit: a pack that
    // crashes or hangs the engine costs that process only.
    QCoro::Task<void> preview(QString text);
    void stopPreview();
    QCoro::Task<void> discardStaging();
    VoiceCatalogEntry buildCatalogEntry(const QString &language, const std::optional<QString> &locale,
                                        const QString &displayName) const;

    const std::optional<VoicePackInspectResult> &inspected() const { return m_inspected; }
    // The staging folder (under the application support folder).
    QString stagingDir() const;
    static VoicePackInspectResult inspectDirectory(const QString &root);
    static VoicePackNameMeta guessMetaFromName(const QString &name);
    // The folder a pack unpacked into, or its single subfolder when the
    // model is not directly in it.
    static QString resolvePackRoot(const QString &folder);

    void setRootForTests(const QString &root) { m_rootForTests = root; }
    // Takes ownership.
    void setPlayerForTests(AudioClipPlayer *player);
    void setWorkerForTests(const QString &program, int startTimeoutMs, int requestTimeoutMs);
    // The last preview clip written (for tests).
    const QString &lastPreviewPath() const { return m_lastPreviewPath; }

private:
    AudioClipPlayer &player();

    std::optional<VoicePackInspectResult> m_inspected;
    QString m_stagedUrl;
    QString m_rootForTests;
    AudioClipPlayer *m_player = nullptr;
    QString m_workerProgram;
    int m_startTimeoutMs = 30000;
    int m_requestTimeoutMs = 60000;
    QString m_lastPreviewPath;
};
