#include "services/speech/VoicePackImportService.h"

#include "services/ondevice/ModelDownloadService.h"
#include "services/speech/ArchiveExtractor.h"
#include "services/speech/SpeechDownloads.h"
#include "services/storage/AppPaths.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <exception>
#include <stdexcept>

namespace
{
[[noreturn]] void importFailure(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

QString packBaseName(const QString &fileName)
{
    for (const char *suffix : {".tar.bz2", ".tar.gz", ".zip"}) {
        if (fileName.endsWith(QLatin1String(suffix))) return fileName.chopped(int(qstrlen(suffix)));
    }
    return QFileInfo(fileName).completeBaseName();
}
} // namespace

VoicePackImportService &VoicePackImportService::instance()
{
    static VoicePackImportService service;
    return service;
}

QString VoicePackImportService::stagingDir() const
{
    const QString root = m_rootForTests.isEmpty() ? AppPaths::supportDir() : m_rootForTests;
    return QDir(root).filePath(QStringLiteral("tts_models/_staging"));
}

QString VoicePackImportService::normalizedLink(const QString &link)
{
    QString text = link.trimmed();
    // https://github.com/<owner>/<repo>/blob/<ref>/<path> → .../raw/<ref>/<path>
    static const QRegularExpression filePage(QStringLiteral(R"(^(https://github\.com/[^/]+/[^/]+)/blob/(.+)$)"));
    if (const auto m = filePage.match(text); m.hasMatch())
        text = m.captured(1) + QStringLiteral("/raw/") + m.captured(2);
    if (text.isEmpty() || !text.startsWith(QLatin1String("http"))) return {};
    return text;
}

VoicePackInspectResult VoicePackImportService::inspectFolder(const QString &folder, const QString &archiveName)
{
    VoicePackInspectResult result;
    result.folder = folder;
    QString model;
    QString packDir;
    bool tokens = false;
    bool voices = false;
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        result.totalSizeBytes += info.size();
        if (info.suffix() == u"onnx" && model.isEmpty()) {
            model = path;
            packDir = info.absolutePath();
        }
        if (info.fileName() == u"tokens.txt") tokens = true;
        if (info.fileName() == u"voices.bin") voices = true;
    }
    if (model.isEmpty()) importFailure(QStringLiteral("No .onnx model found in archive"));
    if (!tokens) importFailure(QStringLiteral("tokens.txt missing — not a sherpa-onnx TTS pack"));
    result.engine = voices ? QStringLiteral("kokoro") : QStringLiteral("vits");
    const QString dirName = QFileInfo(packDir).fileName();
    QString id = packDir == QFileInfo(folder).absoluteFilePath() ? packBaseName(archiveName) : dirName;
    id = id.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9_-]+")), QStringLiteral("-"));
    result.suggestedId = id;
    QStringList words = id.split(QRegularExpression(QStringLiteral("[-_]+")), Qt::SkipEmptyParts);
    for (QString &w : words) {
        w[0] = w[0].toUpper();
    }
    result.suggestedDisplayName = words.join(u' ');
    static const QRegularExpression localePattern(QStringLiteral(R"((?:^|[-_])([a-z]{2})_([A-Z]{2})(?:[-_]|$))"));
    if (const auto m = localePattern.match(dirName.isEmpty() ? archiveName : dirName); m.hasMatch()) {
        result.detectedLanguage = m.captured(1);
        result.locale = m.captured(1) + u'_' + m.captured(2);
    }
    return result;
}

QCoro::Task<VoicePackInspectResult> VoicePackImportService::importFromUrl(QString link,
                                                                          std::function<void(double)> onProgress)
{
    const QString url = normalizedLink(link);
    if (url.isEmpty()) importFailure(QStringLiteral("Paste a valid http(s) download URL"));
    if (!SpeechDownloads::isAllowedSource(QUrl(url)))
        importFailure(QString::fromLatin1(SpeechDownloads::kInsecureSourceMessage));
    const QString fileName = QUrl(url).fileName();
    if (!fileName.endsWith(QLatin1String(".tar.bz2")))
        importFailure(QStringLiteral("Only .tar.bz2 voice packs can be imported"));
    co_await discardStaging();
    const QString staging = stagingDir();
    QDir().mkpath(staging);
    const QString archive = QDir(staging).filePath(QStringLiteral("pack.tar.bz2"));
    const QString unpacked = QDir(staging).filePath(QStringLiteral("pack"));
    ModelDownloadService::BytesProgress bytes = [onProgress](qint64 done, std::optional<qint64> total, qint64) {
        if (onProgress && total && *total > 0) onProgress(0.85 * double(done) / double(*total));
    };
    try {
        co_await ModelDownloadService::instance().downloadUrlToPartial(
            QStringLiteral("Voice pack import"), QStringLiteral("voice_pack_import"), bytes, archive, url);
    } catch (const std::exception &e) {
        const QString why = QString::fromUtf8(e.what());
        importFailure(why.isEmpty() ? QStringLiteral("Download failed") : why);
    }
    if (!QFileInfo::exists(archive)) importFailure(QStringLiteral("Download failed"));
    std::function<void(double)> extracting = [onProgress](double f) {
        if (onProgress) onProgress(0.85 + 0.15 * f);
    };
    co_await extractTarBz2Archive(archive, extracting, unpacked);
    QFile::remove(archive);
    VoicePackInspectResult result = inspectFolder(unpacked, fileName);
    m_inspected = result;
    m_stagedUrl = url;
    co_return result;
}

QCoro::Task<void> VoicePackImportService::preview(QString text)
{
    (void)text;
    if (!m_inspected) importFailure(QStringLiteral("Import a pack first"));
    if (m_inspected->engine == u"kokoro" || !QDir(m_inspected->folder).exists())
        importFailure(QStringLiteral("espeak-ng-data missing. Download Kokoro once, or use a pack that includes it."));
    bool phonemes = false;
    QDirIterator it(m_inspected->folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).fileName() == u"espeak-ng-data") phonemes = true;
    }
    if (!phonemes)
        importFailure(QStringLiteral("espeak-ng-data missing. Download Kokoro once, or use a pack that includes it."));
    // Synthesis of a pack that is not installed is not wired to the speech
    // worker yet; say so rather than play nothing.
    importFailure(QStringLiteral("Previewing a staged pack is not available in this version."));
    co_return;
}

QCoro::Task<void> VoicePackImportService::discardStaging()
{
    if (!QDir(stagingDir()).removeRecursively())
        qWarning().noquote() << QStringLiteral("Could not delete the voice pack staging folder");
    m_inspected.reset();
    m_stagedUrl.clear();
    co_return;
}

VoiceCatalogEntry VoicePackImportService::buildCatalogEntry(const QString &language,
                                                            const std::optional<QString> &locale,
                                                            const QString &displayName) const
{
    if (!m_inspected) importFailure(QStringLiteral("Nothing imported"));
    VoiceCatalogEntry e;
    e.id = m_inspected->suggestedId;
    e.name = displayName.trimmed().isEmpty() ? m_inspected->suggestedDisplayName : displayName.trimmed();
    e.engine = m_inspected->engine;
    e.language = language;
    e.locale = locale ? locale : m_inspected->locale;
    e.downloadUrl = m_stagedUrl;
    e.sizeBytes = m_inspected->totalSizeBytes;
    e.published = true;
    e.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    return e;
}
