/*
 * Downloads a voice pack from a link into a staging folder, unpacks and inspects it, and lets the
 * user hear it before it becomes a catalogue entry. importFromUrl() has to succeed first: it fills
 * m_inspected and m_stagedUrl, which preview() and buildCatalogEntry() build on. preview() has a
 * speech worker synthesise a clip, writes it to a file and plays it, keeping one clip at a time.
 * discardStaging() drops the pack, its clip and the inspection, and each new import runs it before
 * downloading. Failures reach the caller as exceptions whose text is meant for the user.
 */
#include "services/speech/VoicePackImportService.h"

#include "l10n/L10nText.h"
#include "services/downloads/ArchiveExtractor.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/speech/AudioClipPlayer.h"
#include "services/speech/KokoroModelManager.h"
#include "services/speech/SpeechClipFolder.h"
#include "services/speech/SpeechWorkerClient.h"
#include "services/speech/SpeechWorkerProtocol.h"
#include "services/storage/AppPaths.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <exception>
#include <stdexcept>

namespace
{
// The message is stored as UTF-8, which is how importFromUrl() decodes what(). Since this never
// returns, code after a failed check may use the checked optional directly.
[[noreturn]] void importFailure(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

const char *const kPhonemeDataMissing = "espeak-ng-data missing. Download Kokoro once, or use a pack that includes it.";

// The pack's name without its archive suffix, in any letter case: "Voice.TAR.GZ" gives "Voice".
// Another suffix, or a name that is nothing but the suffix, gives an empty text, which
// importFromUrl() refuses.
QString packBaseName(const QString &fileName)
{
    for (const char *suffix : {".tar.bz2", ".tar.gz", ".tgz", ".zip"}) {
        if (fileName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return fileName.chopped(int(qstrlen(suffix)));
    }
    return {};
}

// The .onnx file below the folder, away from the phoneme data, shortest path first.
std::optional<QString> findPackOnnx(const QString &folder)
{
    std::optional<QString> best;
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String(".onnx"), Qt::CaseInsensitive) || path.contains(u"espeak")) continue;
        // Path length stands in for depth: "en.onnx" beats "extra/en.onnx". Of two equally long
        // paths the first one found stays.
        if (!best || path.size() < best->size()) best = path;
    }
    return best;
}

// The kind has to match as well: a folder called "tokens.txt" does not pass for the file.
std::optional<QString> existingIn(const QDir &root, const QString &name, bool folder = false)
{
    const QFileInfo info(root.filePath(name));
    if (folder ? info.isDir() : info.isFile()) return info.filePath();
    return std::nullopt;
}
} // namespace

VoicePackImportService &VoicePackImportService::instance()
{
    static VoicePackImportService service;
    return service;
}

// Just computes the path; importFromUrl() creates the folder and discardStaging() deletes it, so
// both must get it from here.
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
    // A "blob" address is a web page about the file, while "raw" delivers the file itself.
    if (const auto m = filePage.match(text); m.hasMatch())
        text = m.captured(1) + QStringLiteral("/raw/") + m.captured(2);
    // A coarse first test, by prefix and in lower case; importFromUrl() then asks SpeechDownloads
    // whether the source is allowed.
    if (text.isEmpty() || !text.startsWith(QLatin1String("http"))) return {};
    return text;
}

// Guesses id, language, locale and title from the name alone. "vits-piper-en_US-lessac-medium"
// keeps its text in lower case as the id and gives language "en" and locale "en_US". The title
// loses "vits-piper-", then "en_US-", then "-medium", and ends as "Lessac".
VoicePackNameMeta VoicePackImportService::guessMetaFromName(const QString &name)
{
    VoicePackNameMeta meta;
    static const QRegularExpression notIdChars(QStringLiteral("[^a-z0-9._-]+"));
    static const QRegularExpression dashes(QStringLiteral("-+"));
    QString id = name.toLower().replace(notIdChars, QStringLiteral("-")).replace(dashes, QStringLiteral("-"));
    while (id.startsWith(u'-'))
        id.remove(0, 1);
    while (id.endsWith(u'-'))
        id.chop(1);
    // A name without a single usable character, such as one written wholly in Chinese, leaves
    // nothing after trimming, so the clock supplies an id.
    meta.id = id.isEmpty() ? QStringLiteral("voice-") + QString::number(QDateTime::currentMSecsSinceEpoch()) : id;

    static const QRegularExpression localePattern(QStringLiteral("([a-z]{2})[_-]([A-Z]{2})"));
    // Used when there is no language-region pair: two lower-case letters standing alone between
    // separators, as "en" in "kokoro-en-v0_19".
    static const QRegularExpression languagePattern(QStringLiteral("(?:^|[-_])([a-z]{2})(?=[-_]|$)"));
    if (const auto m = localePattern.match(name); m.hasMatch()) {
        meta.language = m.captured(1);
        meta.locale = m.captured(1) + u'_' + m.captured(2);
    } else if (const auto l = languagePattern.match(name); l.hasMatch()) {
        meta.language = l.captured(1);
    }

    QString title = name;
    // Longer prefixes come before "vits-", and the loop stops at the first hit; otherwise
    // "vits-piper-" would leave "piper-" in the title.
    for (const char *prefix : {"vits-piper-", "vits-coqui-", "vits-", "kokoro-", "sherpa-onnx-"}) {
        if (title.startsWith(QLatin1String(prefix))) {
            title.remove(0, int(qstrlen(prefix)));
            break;
        }
    }
    if (meta.locale) {
        const QString language = meta.locale->left(2);
        const QString region = meta.locale->mid(3);
        // meta.locale is always joined by "_", but the name may have used "-", so both spellings
        // are looked for and the earlier one is cut.
        const qsizetype underscore = title.indexOf(language + u'_' + region);
        const qsizetype dash = title.indexOf(language + u'-' + region);
        qsizetype at = underscore < 0 ? dash : (dash < 0 ? underscore : qMin(underscore, dash));
        if (at >= 0) {
            // Five characters cover a locale such as "en_US"; a separator right behind it goes
            // too.
            qsizetype length = 5;
            if (at + length < title.size() && (title.at(at + length) == u'-' || title.at(at + length) == u'_'))
                ++length;
            title.remove(at, length);
        }
    }
    static const QRegularExpression quality(QStringLiteral("[-_](?:low|medium|high|x_low|int8|fp16)$"));
    // Anchored to the end, so one mark is removed: "lessac-low-int8" becomes "lessac-low".
    title.remove(quality);
    static const QRegularExpression separators(QStringLiteral("[-_]+"));
    title = title.replace(separators, QStringLiteral(" ")).trimmed();
    // "vits-en_US" loses both its prefix and its locale, so the full name is used and shown as
    // "Vits-en_US".
    if (title.isEmpty()) title = name;
    QStringList words = title.split(u' ', Qt::SkipEmptyParts);
    for (QString &word : words)
        word[0] = word.at(0).toUpper();
    meta.displayName = words.join(u' ');
    return meta;
}

// Many archives wrap their content in one folder. With no .onnx file at the top and exactly one
// visible subfolder, that subfolder is the root; with none or several, the folder itself stays. It
// looks a single level down, and the chosen folder's name later feeds guessMetaFromName().
QString VoicePackImportService::resolvePackRoot(const QString &folder)
{
    const QDir dir(folder);
    const QStringList onnx = dir.entryList({QStringLiteral("*.onnx"), QStringLiteral("*.ONNX")}, QDir::Files);
    if (!onnx.isEmpty()) return folder;
    const QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    QStringList visible;
    for (const QString &name : subfolders)
        if (!name.startsWith(u'.')) visible.append(name);
    return visible.size() == 1 ? dir.filePath(visible.first()) : folder;
}

// Throws unless the pack has an .onnx file somewhere below the root and tokens.txt directly in it.
// The other parts are optional and stay empty when absent.
VoicePackInspectResult VoicePackImportService::inspectDirectory(const QString &root)
{
    const QDir dir(root);
    VoicePackInspectResult result;
    result.folder = root;
    std::optional<QString> model = existingIn(dir, QStringLiteral("model.onnx"));
    if (!model) model = findPackOnnx(root);
    if (!model) importFailure(QStringLiteral("No .onnx model found in archive"));
    result.modelPath = *model;
    const std::optional<QString> tokens = existingIn(dir, QStringLiteral("tokens.txt"));
    if (!tokens) importFailure(QStringLiteral("tokens.txt missing — not a sherpa-onnx TTS pack"));
    result.tokensPath = *tokens;
    result.dataDir = existingIn(dir, QStringLiteral("espeak-ng-data"), true);
    // A pack without phoneme data borrows that of the installed Kokoro model. If that is not ready
    // either, dataDir stays empty: the import succeeds, but preview() refuses.
    if (!result.dataDir && KokoroModelManager::instance().isModelReady())
        result.dataDir = QDir(KokoroModelManager::instance().getModelPath()).filePath(QStringLiteral("espeak-ng-data"));
    result.voicesPath = existingIn(dir, QStringLiteral("voices.bin"));
    result.lexiconPath = existingIn(dir, QStringLiteral("lexicon.txt"));
    // Both voices.bin and a model.onnx at the root are needed for "kokoro"; a pack with voices.bin
    // and a model of another name is taken as "vits".
    result.engine = result.voicesPath && existingIn(dir, QStringLiteral("model.onnx")) ? QStringLiteral("kokoro")
                                                                                       : QStringLiteral("vits");
    // Counts the unpacked files, not the archive; borrowed phoneme data lies outside the root and
    // is not included.
    QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        result.totalSizeBytes += it.fileInfo().size();
    }
    const VoicePackNameMeta meta = guessMetaFromName(QFileInfo(root).fileName());
    result.suggestedId = meta.id;
    result.suggestedDisplayName = meta.displayName;
    result.detectedLanguage = meta.language;
    result.locale = meta.locale;
    return result;
}

// Both parameters are taken by value because the coroutine and its progress callbacks use them
// after suspending.
QCoro::Task<VoicePackInspectResult> VoicePackImportService::importFromUrl(QString link,
                                                                          std::function<void(double)> onProgress)
{
    const QString url = normalizedLink(link);
    if (url.isEmpty()) importFailure(QStringLiteral("Paste a valid http(s) download URL"));
    if (!SpeechDownloads::isAllowedSource(QUrl(url)))
        importFailure(QString::fromLatin1(SpeechDownloads::kInsecureSourceMessage));
    const QString fileName = QUrl(url).fileName();
    const QString packName = packBaseName(fileName);
    if (packName.isEmpty())
        importFailure(QStringLiteral("Only .tar.bz2, .tar.gz and .zip voice packs can be imported"));
    // Comes after the link checks, so a mistyped link leaves the previous import usable. From here
    // on the old pack is gone, even if the download fails.
    co_await discardStaging();
    const QString staging = stagingDir();
    QDir().mkpath(staging);
    // The extractor tells the archive kinds apart by content; the name only
    // says what to expect.
    const QString archive = QDir(staging).filePath(QStringLiteral("pack.archive"));
    // Named after the archive because this folder is itself the pack root when the archive has no
    // wrapping folder, and its name then yields the id and title.
    const QString unpacked = QDir(staging).filePath(packName);
    // The download fills the first 85 percent of the progress and unpacking the rest: half the
    // bytes report 0.425, half the extraction 0.925. Nothing is reported while the total size is
    // unknown.
    ModelDownloadService::BytesProgress bytes = [onProgress](qint64 done, std::optional<qint64> total, qint64) {
        if (onProgress && total && *total > 0) onProgress(0.85 * double(done) / double(*total));
    };
    try {
        co_await ModelDownloadService::instance().downloadUrlToPartial(
            QStringLiteral("Voice pack import"), QStringLiteral("voice_pack_import"), bytes, archive, url);
    } catch (const std::exception &e) {
        // The download's own message is passed on; the general text stands in when it is empty.
        const QString why = QString::fromUtf8(e.what());
        importFailure(why.isEmpty() ? l10nText("voiceDownloadFailed") : why);
    }
    if (!QFileInfo::exists(archive)) importFailure(l10nText("voiceDownloadFailed"));
    std::function<void(double)> extracting = [onProgress](double f) {
        if (onProgress) onProgress(0.85 + 0.15 * f);
    };
    // A refused pack leaves nothing in staging, its download included.
    std::exception_ptr refused;
    try {
        co_await extractTarBz2Archive(archive, extracting, unpacked);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        QDir(staging).removeRecursively();
        // The original exception is passed on unchanged, so the caller still sees the extractor's
        // own reason.
        std::rethrow_exception(refused);
    }
    QFile::remove(archive);
    VoicePackInspectResult result = inspectDirectory(resolvePackRoot(unpacked));
    // Stored after inspectDirectory() has returned, so a pack that fails inspection never becomes
    // the current one, and the link matches the inspection.
    m_inspected = result;
    m_stagedUrl = url;
    co_return result;
}

// The player goes before the clip, so nothing is playing the file when it is removed. The staging
// folder is left on disk.
VoicePackImportService::~VoicePackImportService()
{
    delete m_player;
    if (!m_lastPreviewPath.isEmpty()) QFile::remove(m_lastPreviewPath);
}

// Takes ownership: the earlier player is deleted here, and the new one by the next call or the
// destructor.
void VoicePackImportService::setPlayerForTests(AudioClipPlayer *player)
{
    delete m_player;
    m_player = player;
}

void VoicePackImportService::setWorkerForTests(const QString &program, int startTimeoutMs, int requestTimeoutMs)
{
    m_workerProgram = program;
    m_startTimeoutMs = startTimeoutMs;
    m_requestTimeoutMs = requestTimeoutMs;
}

// The player is created on first use, so a session without a preview makes none.
AudioClipPlayer &VoicePackImportService::player()
{
    if (!m_player) m_player = new MediaClipPlayer;
    return *m_player;
}

QCoro::Task<void> VoicePackImportService::preview(QString text)
{
    if (!m_inspected) importFailure(QStringLiteral("Import a pack first"));
    // A copy, because discardStaging() may reset m_inspected while this coroutine waits for the
    // worker.
    const VoicePackInspectResult pack = *m_inspected;
    // The folder is checked again here, since inspectDirectory() takes the borrowed Kokoro path
    // without testing it and files may have gone since the import.
    if (!pack.dataDir || !QFileInfo(*pack.dataDir).isDir()) importFailure(QString::fromLatin1(kPhonemeDataMissing));
    QStringList arguments{
        QStringLiteral("--role"),     QStringLiteral("tts"), QStringLiteral("--engine"),  pack.engine,
        QStringLiteral("--model"),    pack.modelPath,        QStringLiteral("--tokens"),  pack.tokensPath,
        QStringLiteral("--data-dir"), *pack.dataDir,         QStringLiteral("--threads"), QStringLiteral("2")};
    if (pack.voicesPath && pack.engine == u"kokoro") arguments << QStringLiteral("--voices") << *pack.voicesPath;
    if (pack.lexiconPath) arguments << QStringLiteral("--lexicon") << *pack.lexiconPath;

    SpeechWorkerClient worker;
    const bool started = co_await worker.start(arguments, m_startTimeoutMs, m_workerProgram);
    if (!started) importFailure(QStringLiteral("The voice pack could not be loaded: ") + worker.lastError());
    const QString path = QDir(SpeechClipFolder::path())
                             .filePath(QStringLiteral("voice_preview_") +
                                       QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".wav"));
    // The preview speaks as the catalogue's users will hear the pack: its
    // first speaker at normal speed.
    const SpeechWorkerReply reply = co_await worker.request(
        SpeechWorkerProtocol::kSynthesize, SpeechWorkerProtocol::synthesisRequest(text, 0, 1.0), m_requestTimeoutMs);
    // The reply already holds the audio, so the worker can be shut down before the result is
    // judged, on success and failure alike.
    worker.shutdown();
    if (!reply.ok) {
        if (reply.text.startsWith(QLatin1String("Empty audio")))
            importFailure(QStringLiteral("Empty audio — wrong engine or missing lexicon?"));
        importFailure(QStringLiteral("Preview failed: ") + reply.text);
    }
    QFile clip(path);
    // A short write counts as a failure, and flush() brings out errors still hidden in the buffer,
    // such as a full disk. The error text is read before close(), which clears it.
    if (!clip.open(QIODevice::WriteOnly | QIODevice::Truncate) || clip.write(reply.audio) != reply.audio.size() ||
        !clip.flush()) {
        const QString why = clip.errorString();
        clip.close();
        QFile::remove(path);
        importFailure(QStringLiteral("Preview failed: ") + why);
    }
    clip.close();
    // The old clip is stopped once the new one is fully written, so a failure up to this point
    // leaves it playing.
    stopPreview();
    if (!m_lastPreviewPath.isEmpty() && m_lastPreviewPath != path) QFile::remove(m_lastPreviewPath);
    // Remembered before loading, so that a clip the player rejects is still deleted later.
    m_lastPreviewPath = path;
    QString error;
    if (!player().load(path, &error)) importFailure(QStringLiteral("Preview failed: ") + error);
    player().play();
}

void VoicePackImportService::stopPreview()
{
    // Tests m_player instead of calling player(), which would create one just to stop it.
    if (m_player) m_player->stop();
}

QCoro::Task<void> VoicePackImportService::discardStaging()
{
    stopPreview();
    // The preview clip belongs to the pack being let go.
    if (!m_lastPreviewPath.isEmpty()) QFile::remove(m_lastPreviewPath);
    m_lastPreviewPath.clear();
    const QString staging = stagingDir();
    // A folder that cannot be deleted is logged, not thrown; the inspection is dropped all the
    // same, so the pack no longer counts as imported.
    if (QDir(staging).exists() && !QDir(staging).removeRecursively())
        qWarning().noquote() << QStringLiteral("VoicePackImport: discard failed: could not delete ") + staging;
    m_inspected.reset();
    co_return;
}

// Builds the entry without storing it. The id, engine, link and size come from the import, while
// the caller chooses the language and may override the name and locale. A blank name falls back to
// the suggested title.
VoiceCatalogEntry VoicePackImportService::buildCatalogEntry(const QString &language,
                                                            const std::optional<QString> &locale,
                                                            const QString &displayName) const
{
    if (!m_inspected || m_stagedUrl.isEmpty()) importFailure(QStringLiteral("Nothing imported"));
    VoiceCatalogEntry e;
    e.id = m_inspected->suggestedId;
    e.name = displayName.trimmed().isEmpty() ? m_inspected->suggestedDisplayName : displayName.trimmed();
    e.engine = m_inspected->engine;
    e.language = language;
    e.locale = locale ? locale : m_inspected->locale;
    e.downloadUrl = m_stagedUrl;
    e.sizeBytes = m_inspected->totalSizeBytes;
    e.published = true;
    // Because the time is set here, VoiceCatalogService::publish() keeps it and does not add its
    // own.
    e.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    return e;
}
