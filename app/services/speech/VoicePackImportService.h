#pragma once

#include "services/speech/VoiceCatalog.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What a downloaded voice pack turned out to be.
struct VoicePackInspectResult {
    QString engine; // "kokoro" or "vits"
    QString suggestedId;
    QString suggestedDisplayName;
    QString detectedLanguage = QStringLiteral("en");
    std::optional<QString> locale;
    qint64 totalSizeBytes = 0;
    QString folder;
};

// Imports a voice pack from a link for the catalogue's curators: downloads
// the archive into a staging folder, unpacks it with the archive extractor's
// path checks and inspects it.
class VoicePackImportService
{
public:
    static VoicePackImportService &instance();

    // The link as it will be fetched: trimmed, a repository file page turned
    // into its raw file; empty when it is no web address.
    static QString normalizedLink(const QString &link);
    QCoro::Task<VoicePackInspectResult> importFromUrl(QString link, std::function<void(double)> onProgress);
    // Checks what a preview needs; synthesis of a staged pack is not there yet.
    QCoro::Task<void> preview(QString text);
    QCoro::Task<void> discardStaging();
    VoiceCatalogEntry buildCatalogEntry(const QString &language, const std::optional<QString> &locale,
                                        const QString &displayName) const;

    const std::optional<VoicePackInspectResult> &inspected() const { return m_inspected; }
    // The staging folder (under the application support folder).
    QString stagingDir() const;
    static VoicePackInspectResult inspectFolder(const QString &folder, const QString &archiveName);
    void setRootForTests(const QString &root) { m_rootForTests = root; }

private:
    std::optional<VoicePackInspectResult> m_inspected;
    QString m_stagedUrl;
    QString m_rootForTests;
};
