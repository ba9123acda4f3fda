/*
 * Turns text into WAV clips by sending it to a separate worker process that has one voice pack
 * loaded. Both generate and synthesizeWav go through synthesize, which lets one request in at a
 * time, cleans the text, has prepareLanguage choose a language and start or keep a worker, and
 * then calls generateInWorker. m_worker, m_group and m_workerLanguage describe the same process
 * and are reset together by killWorker. The object can be destroyed while a coroutine waits, so a
 * QPointer to it is checked before members are touched again. The crash guard's state lives in the
 * preferences, so it outlasts the process.
 */
#include "services/speech/KokoroTtsService.h"

#include "services/speech/KokoroModelManager.h"
#include "services/speech/SpeechClipFolder.h"
#include "services/speech/SpeechWav.h"
#include "services/speech/SpeechWorkerClient.h"
#include "services/speech/TtsLanguageCatalog.h"
#include "services/storage/Preferences.h"
#include "utils/NextSignal.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace
{
// The first limit covers starting a worker and loading its pack, the second a single synthesis
// request.
constexpr int kInitTimeoutMs = 30000;
constexpr int kRequestTimeoutMs = 60000;
const char *const kLegacyPack = "kokoro-en-v0_19";

// The store may fail to write; the guard then lives in memory for this run.
void putPreference(Preferences &prefs, const QString &key, const QString &value)
{
    try {
        prefs.setString(key, value);
    } catch (const std::exception &e) {
        qWarning().noquote() << u"KokoroTtsService: could not store "_s + key + u": "_s + QString::fromUtf8(e.what());
    }
}

void putPreference(Preferences &prefs, const QString &key, qint64 value)
{
    try {
        prefs.setInt(key, value);
    } catch (const std::exception &e) {
        qWarning().noquote() << u"KokoroTtsService: could not store "_s + key + u": "_s + QString::fromUtf8(e.what());
    }
}

// A thrown exception would leave ensureWorkerForLanguage halfway and synthesize with m_workerBusy
// still set, which would block later requests; a store failure is therefore only logged.
void dropPreference(Preferences &prefs, const QString &key)
{
    try {
        prefs.remove(key);
    } catch (const std::exception &e) {
        qWarning().noquote() << u"KokoroTtsService: could not remove "_s + key + u": "_s + QString::fromUtf8(e.what());
    }
}

// Runs of the white space a pattern's \s matches (ASCII only) become one
// space: the same result as a replace with that pattern, without running one
// over every sentence.
QString collapseAsciiSpaces(const QString &text)
{
    // The result is never longer than the input, so one allocation of the full size is enough and
    // the unused tail is cut off at the end.
    QString out(text.size(), Qt::Uninitialized);
    QChar *to = out.data();
    bool inRun = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The range from \t to \r takes in tab, line feed, vertical tab, form feed and carriage
        // return. Other Unicode spaces, such as the no-break space, are kept as they are.
        const bool space = u == u' ' || (u >= u'\t' && u <= u'\r');
        if (space && inRun) continue;
        inRun = space;
        *to++ = space ? QChar(u' ') : c;
    }
    out.truncate(to - out.constData());
    return out;
}

bool isSentenceMark(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?';
}
} // namespace

// Empty fields are still passed, as empty arguments, so each flag keeps its value beside it. A
// VITS pack, for instance, sends --voices followed by an empty string.
QStringList KokoroWorkerConfig::arguments(int threads) const
{
    return {u"--role"_s,      u"tts"_s, u"--engine"_s,   engine,
            u"--model"_s,     model,    u"--voices"_s,   voices,
            u"--tokens"_s,    tokens,   u"--data-dir"_s, dataDir,
            u"--lexicon"_s,   lexicon,  u"--lang"_s,     lang,
            u"--rule-fsts"_s, ruleFsts, u"--threads"_s,  QString::number(threads)};
}

KokoroTtsService &KokoroTtsService::instance()
{
    // Held through a pointer that nothing here deletes, so the destructor does not run during
    // static destruction; dispose is the way to end the worker earlier.
    static KokoroTtsService *engine = new KokoroTtsService(new MediaClipPlayer, SpeechClipFolder::path());
    return *engine;
}

// The base class is initialised before the members, so it receives folder before std::move takes
// it for m_folder.
KokoroTtsService::KokoroTtsService(AudioClipPlayer *player, QString folder, Preferences *preferences, QObject *parent)
    : SentenceStreamSpeech({u"kokoro_tts_"_s, u"kokoro_stream_"_s, u".wav"_s, 13000, u"KokoroTtsService"_s}, player,
                           folder, parent),
      m_prefs(preferences), m_folder(std::move(folder))
{
    // A pack deleted or replaced is looked up again at the next request.
    connect(&KokoroModelManager::instance(), &KokoroModelManager::assetsChanged, this,
            [this] { m_workerLanguage.reset(); });
}

KokoroTtsService::~KokoroTtsService()
{
    // Ending the worker resumes what waits on it; with speech stopped first,
    // nothing resumed here asks for more.
    stop();
    killWorker();
}

Preferences &KokoroTtsService::prefs()
{
    return m_prefs ? *m_prefs : Preferences::instance();
}

void KokoroTtsService::applyVoice(const SpeechVoiceSetup &voice)
{
    setSpeakerId(voice.speakerId);
    setSpeed(voice.speed);
}

// A synthesis already under way keeps the speed it was started with, because generate passes the
// value along as an argument.
void KokoroTtsService::setSpeed(double speed)
{
    m_speed = qBound(0.5, speed, 2.0);
}

void KokoroTtsService::setSpeakerId(int id)
{
    m_speakerId = qBound(0, id, 52);
}

QSet<QString> KokoroTtsService::readyLanguages() const
{
    QSet<QString> ready;
    for (const auto &[language, isReady] : KokoroModelManager::instance().languageReadyMap())
        if (isReady) ready.insert(language);
    return ready;
}

// Chooses a language but starts no worker; the process is spawned by the first request that needs
// it. A blank or absent language leaves the earlier preference in place.
QCoro::Task<bool> KokoroTtsService::initialize(SpeechEngineSetup setup)
{
    if (setup.language && !setup.language->trimmed().isEmpty()) m_preferredLanguage = *setup.language;
    const QSet<QString> ready = readyLanguages();
    if (ready.isEmpty()) {
        // Not ready any more (the last pack was deleted): callers must not
        // stream into an engine that has nothing to speak with.
        m_initialized = false;
        qDebug().noquote() << u"KokoroTtsService: No TTS language pack downloaded yet"_s;
        co_return false;
    }
    // The preference is replaced by the catalog's pick among the ready languages, so later
    // requests without a language start from that pick.
    m_preferredLanguage = TtsLanguageCatalog::pickReadyLanguage(m_preferredLanguage, std::nullopt, ready);
    m_initialized = true;
    qDebug().noquote() << u"KokoroTtsService: Ready (preferred="_s + m_preferredLanguage.value_or(QString()) +
                              u", worker deferred until speak)"_s;
    co_return true;
}

// Looks for packs only while the engine is not initialised; after that, prepareLanguage finds out
// whether a pack is still there.
QCoro::Task<bool> KokoroTtsService::ensureReady()
{
    if (m_initialized) co_return true;
    co_return co_await initialize({});
}

QString KokoroTtsService::cleanForTts(const QString &text)
{
    // The patterns are static, so each is built once and shared by later calls.
    static const QRegularExpression fenced(u"```[\\s\\S]*?```"_s);
    static const QRegularExpression inlineCode(u"`[^`]+`"_s);
    static const QRegularExpression stars(u"\\*{1,3}"_s);
    static const QRegularExpression headings(u"^#+\\s*"_s, QRegularExpression::MultilineOption);
    static const QRegularExpression links(u"\\[([^\\]]+)\\]\\(([^)]*)\\)"_s);
    static const QRegularExpression images(u"!\\[[^\\]]*\\]\\([^)]*\\)"_s);
    static const QRegularExpression rules(u"^[-*_]{3,}[ \\t]*$"_s, QRegularExpression::MultilineOption);
    static const QRegularExpression imagePrompts(u"\\[IMG_PROMPT:[^\\]]*\\]"_s);
    static const QRegularExpression appTags(u"\\[(?:MEMORY_SAVE|MEMORY|TOOL|ACTION|FUNCTION_CALL):[^\\]]*\\]"_s);
    static const QRegularExpression emoji(u"[\\x{1F300}-\\x{1FAFF}\\x{2600}-\\x{27BF}\\x{FE00}-\\x{FE0F}\\x{200D}]"_s);
    // Most sentences hold no Markdown, code, tags or emoji: one look at their
    // characters then spares the ten searches below.
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        // Everything from U+200D up takes the long path. This includes the surrogate halves that
        // make up emoji above U+FFFF, so no such emoji slips through; Chinese or Japanese text
        // goes that way as well and merely costs the searches.
        return u == u'`' || u == u'*' || u == u'#' || u == u'[' || u == u'-' || u == u'_' || u >= 0x200D;
    });
    if (plain) return collapseAsciiSpaces(text).trimmed();
    QString s = text;
    // Fenced blocks go before inline code, whose pattern would otherwise match inside the fences
    // and leave stray backticks. The space put in their place keeps the words on either side
    // apart.
    s.replace(fenced, u" "_s);
    s.remove(inlineCode);
    s.remove(stars);
    s.remove(headings);
    // Keeps the label and drops the target: "[the guide](page)" is spoken as "the guide".
    s.replace(links, u"\\1"_s);
    s.remove(images);
    s.remove(rules);
    s.remove(imagePrompts);
    s.remove(appTags);
    s.replace(emoji, u" "_s);
    // White space is collapsed last because the heading and rule patterns need the line breaks to
    // find where a line starts.
    return collapseAsciiSpaces(s).trimmed();
}

// Returns the index of the sentence's last character, so the caller cuts one more than that. None
// means that more text should arrive first.
std::optional<qsizetype> KokoroTtsService::findSentenceEnd(const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QChar c = text.at(i);
        // An end before index 20 is ignored, so short openings such as "Yes. " are joined to what
        // follows instead of becoming clips of their own.
        if (i < 20) continue;
        // The mark counts only with white space after it, so the dot in "3.14" does not split the
        // number.
        if (isSentenceMark(c)) {
            const QChar next = text.at(i + 1);
            if (next == u' ' || next == u'\n' || next == u'\r') return i;
        }
        if (c == u'\n') return i;
    }
    // The loop stops one short because it looks at the next character. A mark at the very end of
    // the text is accepted here from 20 characters on, without waiting for what follows.
    if (n >= 20 && isSentenceMark(text.back())) return n - 1;
    if (n <= 160) return std::nullopt;
    // Past 160 characters the text is cut even without a proper end, so speech is not held up by
    // an endless sentence. A dot or line break from index 100 on is preferred, then a space; with
    // neither, the text keeps waiting.
    for (qsizetype i = 100; i < n; ++i)
        if (text.at(i) == u'.' || text.at(i) == u'\n') return i;
    for (qsizetype i = 100; i < n; ++i)
        if (text.at(i) == u' ') return i;
    return std::nullopt;
}

// Takes the finished sentences out of buffer and leaves the rest for the next call. "This is the
// first sentence. And" yields the first 27 characters and leaves " And". Each round removes at
// least one character, so the loop ends.
QStringList KokoroTtsService::cutSentences(QString &buffer) const
{
    QStringList out;
    while (const std::optional<qsizetype> end = findSentenceEnd(buffer)) {
        const QString sentence = buffer.left(*end + 1).trimmed();
        buffer.remove(0, *end + 1);
        if (!sentence.isEmpty()) out.append(sentence);
    }
    return out;
}

int KokoroTtsService::safetyMsFor(const QString &path) const
{
    // The clip's own rate: Piper voices speak at 22.05 kHz, Kokoro at 24 kHz.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // The duration is capped at one hour before it is narrowed to int, and three seconds are
        // added: a 2 s clip gives 5000. A file that cannot be opened or has no readable header
        // counts as 10 s, giving 13000.
        if (const auto info = SpeechWav::readHeader(file.read(SpeechWav::kHeaderBytes)))
            return int(qMin<qint64>(info->durationMs(), 3600000)) + 3000;
    }
    return 10000 + 3000;
}

QString KokoroTtsService::noAudioMessage() const
{
    return m_lastError.isEmpty() ? u"No audio came back"_s : m_lastError;
}

QString KokoroTtsService::incompletePackText(const QString &file)
{
    return u"This voice pack is incomplete ("_s + file +
           u" is missing or damaged). Delete and re-download it in Voice settings, or switch Speaking voice to "
           u"Built-in."_s;
}

// Builds the configuration from the disk on each call. None means that no ready pack resolves for
// the language, the catalog does not know it, or a VITS folder holds no model; files that are
// missing from the pack are left for missingPackFile to find.
std::optional<KokoroWorkerConfig> KokoroTtsService::workerConfigFor(const QString &language)
{
    KokoroModelManager &manager = KokoroModelManager::instance();
    const std::optional<QString> assetId = manager.resolveAssetId(language);
    if (!assetId) return std::nullopt;
    const std::optional<TtsAssetSpec> asset = TtsLanguageCatalog::assetById(*assetId);
    const std::optional<TtsLanguageSpec> entry = TtsLanguageCatalog::byId(language);
    if (!asset || !entry) return std::nullopt;
    const QDir folder(manager.getAssetPath(*assetId));
    const bool legacy = *assetId == QLatin1String(kLegacyPack);
    KokoroWorkerConfig config;
    config.group = TtsLanguageCatalog::engineGroup(entry->id, legacy);
    config.tokens = folder.filePath(u"tokens.txt"_s);
    config.dataDir = folder.filePath(u"espeak-ng-data"_s);
    // VITS packs have no fixed model name, so the file is searched for. voices, lexicon, lang and
    // ruleFsts stay empty for them.
    if (asset->engine == TtsEngineKind::vits) {
        const std::optional<QString> model = TtsLanguageCatalog::findOnnxFile(folder.path());
        if (!model) return std::nullopt;
        config.engine = u"vits"_s;
        config.model = *model;
        return config;
    }
    config.engine = u"kokoro"_s;
    config.model = folder.filePath(u"model.onnx"_s);
    config.voices = folder.filePath(u"voices.bin"_s);
    // The legacy pack runs without a language, lexicon or rule files, so those fields stay empty.
    if (legacy) return config;
    config.lang = TtsLanguageCatalog::kokoroEspeakVoice(entry->id);
    if (TtsLanguageCatalog::kokoroUsesEmptyLexicon(entry->id)) {
        config.lexicon = manager.emptyLexiconPath();
        return config;
    }
    config.lexicon = TtsLanguageCatalog::joinExisting(folder.path(), asset->lexiconFiles);
    if (TtsLanguageCatalog::kokoroUsesChineseRuleFsts(entry->id))
        config.ruleFsts = TtsLanguageCatalog::joinExisting(folder.path(), asset->ruleFstFiles);
    return config;
}

// Run before a worker is spawned, so a damaged pack gives a message naming the file instead of a
// crash that counts as a strike. Only the file name is returned, for use in incompletePackText.
std::optional<QString> KokoroTtsService::missingPackFile(const KokoroWorkerConfig &config)
{
    QStringList paths{config.model, config.tokens};
    if (config.engine != u"vits") paths.append(config.voices);
    for (const QString &path : paths) {
        if (path.isEmpty()) return u"(unset)"_s;
        const QFileInfo info(path);
        if (!info.isFile() || info.size() == 0) return info.fileName();
    }
    // A model below 1 MiB (1048576 bytes) is treated as damaged, even though it exists and is not
    // empty.
    if (QFileInfo(config.model).size() < 1048576) return QFileInfo(config.model).fileName();
    if (!config.dataDir.isEmpty() && !QFileInfo(config.dataDir).isDir()) return QFileInfo(config.dataDir).fileName();
    for (const QString &list : {config.lexicon, config.ruleFsts}) {
        // Both lists are comma-separated. An empty list splits into one empty entry, which is
        // skipped, so optional files may be absent from the configuration.
        for (const QString &entry : list.split(u',')) {
            const QString path = entry.trimmed();
            if (!path.isEmpty() && !QFileInfo(path).isFile()) return QFileInfo(path).fileName();
        }
    }
    return std::nullopt;
}

// Path, size and modification time of the model, as in
// "/packs/a/model.onnx|90000000|1700000000000". A fresh download changes the time, so the crash
// guard sees a different pack and counts from zero.
QString KokoroTtsService::packSignature(const KokoroWorkerConfig &config)
{
    const QFileInfo info(config.model);
    if (!info.exists()) return config.model;
    return config.model + u'|' + QString::number(info.size()) + u'|' +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

qint64 KokoroTtsService::workerPid() const
{
    return m_worker ? m_worker->pid() : 0;
}

void KokoroTtsService::killWorker()
{
    // The members are cleared before shutdown, since ending the worker can resume coroutines that
    // wait on it; those must find no worker rather than one that is going away.
    SpeechWorkerClient *worker = m_worker.data();
    m_worker = nullptr;
    m_group.clear();
    m_workerLanguage.reset();
    if (!worker) return;
    worker->shutdown();
    // Deleted later, not at once, because code of the worker may still be on the call stack.
    worker->deleteLater();
}

// Speech stops before the worker ends, as in the destructor. The preferred language is kept, so a
// later initialize can pick it up again.
void KokoroTtsService::dispose()
{
    stop();
    killWorker();
    m_initialized = false;
}

// Leaves a running worker for the language's group in m_worker, or gives false, with m_lastError
// set except when no pack is configured or the object is gone. Expects one caller at a time, which
// synthesize ensures through m_workerBusy.
QCoro::Task<bool> KokoroTtsService::ensureWorkerForLanguage(QString language)
{
    QPointer<KokoroTtsService> self(this);
    const std::optional<KokoroWorkerConfig> config = workerConfigFor(language);
    if (!config) {
        qWarning().noquote() << u"KokoroTtsService: Language pack not ready: "_s + language;
        co_return false;
    }
    // Languages of the same group share a worker, so changing between them costs no reload.
    if (config->group == m_group && m_worker && m_worker->isRunning()) co_return true;
    if (const std::optional<QString> missing = missingPackFile(*config)) {
        m_lastError = incompletePackText(*missing);
        qWarning().noquote() << u"KokoroTtsService: "_s + m_lastError;
        co_return false;
    }

    // A pack whose loading was still pending when its worker (or the App) died.
    const QString signature = packSignature(*config);
    const QString pendingKey = QString::fromLatin1(kPendingKey);
    const QString strikesKey = QString::fromLatin1(kStrikesKey);
    const std::optional<QString> pending = prefs().getString(pendingKey);
    qint64 strikes = prefs().getInt(strikesKey).value_or(0);
    // Traced for a pack that crashes each time: the first load stores 0 strikes, the second finds
    // it pending and stores 1, the third reaches 2 and is refused. The refusal writes nothing, so
    // later attempts reach 2 again until the signature changes.
    if (pending) strikes = *pending == signature ? strikes + 1 : 0;
    if (pending && *pending == signature && strikes >= 2) {
        qWarning().noquote() << u"KokoroTtsService: blocked crashing pack "_s + signature;
        m_lastError = QString::fromLatin1(kCrashingPackText);
        co_return false;
    }

    killWorker();
    // Stored before the start, so the mark is still there if the worker or the whole application
    // dies during loading.
    putPreference(prefs(), pendingKey, signature);
    putPreference(prefs(), strikesKey, strikes);
    // Four threads on machines with more than four, otherwise two: 8 gives 4, and 4 gives 2.
    const int threads = QThread::idealThreadCount() > 4 ? 4 : 2;
    qDebug().noquote() << u"KokoroTtsService: Spawning sherpa worker lang="_s + language + u" group="_s +
                              config->group + u" espeak="_s + config->lang + u" fsts="_s +
                              (config->ruleFsts.isEmpty() ? u"none"_s : u"zh"_s);
    QPointer<SpeechWorkerClient> worker = new SpeechWorkerClient(this);
    worker->setSharedAudioBytes(m_sharedAudioBytes);
    m_worker = worker;
    const bool ok = co_await worker->start(config->arguments(threads), kInitTimeoutMs, m_workerProgram);
    if (!self) co_return false;
    // While this waited, killWorker may have ended the worker, through dispose for instance;
    // success counts only if it is still the current one.
    if (ok && worker && m_worker == worker) {
        m_group = config->group;
        // The load went well, so both the mark and the count are reset; crashes add up only over
        // loads with no success between them.
        dropPreference(prefs(), pendingKey);
        putPreference(prefs(), strikesKey, 0);
        qDebug().noquote() << u"KokoroTtsService: Worker ready group="_s + m_group + u" lang="_s + language;
        co_return true;
    }
    const QString error = worker ? worker->lastError() : QString::fromLatin1(SpeechWorkerClient::kEndedMessage);
    const bool refused = worker && worker->startRefused();
    const bool notRun = worker && worker->couldNotRun();
    // A timeout is recognised by its text, so the client has to report exactly this constant.
    const bool timedOut = error == QLatin1String(SpeechWorkerClient::kStartTimeoutMessage);
    // A worker that died while loading leaves the pack pending: that counts
    // as a strike at the next load. One that never ran (missing, not
    // executable) says nothing about the pack.
    if (refused || timedOut || notRun) dropPreference(prefs(), pendingKey);
    // Ends only the worker started here, not one that has taken its place in the meantime.
    if (m_worker == worker) killWorker();
    if (notRun)
        m_lastError = u"KokoroTtsService: Worker failed to start: "_s + error;
    else if (refused)
        m_lastError = u"KokoroTtsService: Worker init failed: "_s + error;
    else if (timedOut)
        m_lastError = u"KokoroTtsService: Worker timed out during initialisation"_s;
    else
        m_lastError = u"KokoroTtsService: Worker init receive error: "_s + error;
    qWarning().noquote() << m_lastError;
    co_return false;
}

// Gives the language that will really be spoken, which may differ from the requested one when its
// pack is not ready; the caller needs it to map the speaker id.
QCoro::Task<std::optional<QString>> KokoroTtsService::prepareLanguage(QString text, std::optional<QString> language)
{
    const std::optional<QString> preferred =
        language && !language->trimmed().isEmpty() ? language : m_preferredLanguage;
    // The preferred language comes first whenever its pack is ready, and the
    // running worker speaks it already: no look at the packs on disk.
    if (m_workerLanguage && m_worker && m_worker->isRunning()) {
        const std::optional<TtsLanguageSpec> entry = TtsLanguageCatalog::byId(preferred);
        if (entry && entry->id == *m_workerLanguage) co_return entry->id;
    }
    const QSet<QString> ready = readyLanguages();
    const std::optional<QString> pick =
        TtsLanguageCatalog::pickReadyLanguage(preferred, TtsLanguageCatalog::detect(text), ready);
    if (!pick) {
        qWarning().noquote() << u"KokoroTtsService: No language pack ready"_s;
        co_return std::nullopt;
    }
    const bool running = co_await ensureWorkerForLanguage(*pick);
    // False also covers the object having been destroyed during the wait, so members are touched
    // only after this check.
    if (!running) co_return std::nullopt;
    // Set after the worker is up, because killWorker inside ensureWorkerForLanguage resets it.
    m_workerLanguage = *pick;
    co_return pick;
}

// Needs a worker prepared beforehand; without one it gives none. A failed request keeps the worker
// as long as its process still runs, so one refused text does not cost a reload of the pack.
QCoro::Task<std::optional<QByteArray>> KokoroTtsService::generateInWorker(QString text, int speakerId, double speed)
{
    QPointer<KokoroTtsService> self(this);
    // A copy of the pointer, because m_worker can be reset or replaced during the request and the
    // failure branch must compare against the worker that was asked.
    QPointer<SpeechWorkerClient> worker = m_worker;
    if (!worker) co_return std::nullopt;
    SpeechWorkerReply reply =
        co_await worker->request(SpeechWorkerProtocol::kSynthesize,
                                 SpeechWorkerProtocol::synthesisRequest(text, speakerId, speed), kRequestTimeoutMs);
    if (!self) co_return std::nullopt;
    if (!reply.ok) {
        m_lastError = reply.text;
        qWarning().noquote() << u"KokoroTTS: Worker generation failed: "_s + reply.text + u" (sent "_s +
                                    QString::number(text.size()) + u" chars)"_s;
        // A worker that died or hung is gone; the next request starts a new one.
        if (worker && !worker->isRunning() && m_worker == worker) killWorker();
        co_return std::nullopt;
    }
    // Audio without a readable WAV header is turned into an error here, before it can be stored or
    // played as a clip.
    if (!SpeechWav::readHeader(reply.audio)) {
        m_lastError = u"KokoroTtsService: the worker's audio is not a WAV file"_s;
        qWarning().noquote() << m_lastError;
        co_return std::nullopt;
    }
    co_return std::move(reply.audio);
}

QCoro::Task<std::optional<QByteArray>> KokoroTtsService::synthesize(std::optional<QString> language, QString text,
                                                                    int speakerId, double speed)
{
    QPointer<KokoroTtsService> self(this);
    // One workerFree signal can wake several waiting requests. The first to run takes the flag,
    // and the loop sends the others back to waiting.
    while (m_workerBusy) {
        co_await NextSignal(this, &KokoroTtsService::workerFree);
        if (!self) co_return std::nullopt;
    }
    m_workerBusy = true;
    std::optional<QByteArray> audio;
    const QString cleaned = cleanForTts(text);
    // Text that consists only of code or marks is empty after cleaning; it gives none without
    // starting a worker.
    if (!cleaned.isEmpty()) {
        const std::optional<QString> spoken = co_await prepareLanguage(cleaned, language);
        if (!self) co_return std::nullopt;
        if (spoken) {
            // The id is limited to 0..52 first and then mapped for the language chosen, which is
            // known only after prepareLanguage.
            const int sid = TtsLanguageCatalog::mapSpeakerId(*spoken, qBound(0, speakerId, 52));
            audio = co_await generateInWorker(cleaned, sid, qBound(0.5, speed, 2.0));
            if (!self) co_return std::nullopt;
        }
    }
    // The flag is cleared before the signal, so a request woken by it finds the worker free.
    // Failures of the steps above arrive here too; only a destroyed object returns earlier.
    m_workerBusy = false;
    Q_EMIT workerFree();
    co_return audio;
}

QCoro::Task<std::optional<QByteArray>> KokoroTtsService::generate(QString text)
{
    // Cleared at the start, so noAudioMessage does not report the failure of an earlier clip.
    m_lastError.clear();
    return synthesize(std::nullopt, std::move(text), m_speakerId, m_speed);
}

QCoro::Task<std::optional<QByteArray>> KokoroTtsService::synthesizeWav(std::optional<QString> language, int speakerId,
                                                                       QString text, double speed)
{
    QPointer<KokoroTtsService> self(this);
    // The speech server may ask before anything else has initialised the engine, so it is done
    // here; without a ready pack the request ends with none.
    if (!m_initialized) {
        const bool ready = co_await initialize({});
        if (!self || !ready) co_return std::nullopt;
    }
    const std::optional<QByteArray> audio = co_await synthesize(language, text, speakerId, speed);
    // An empty clip is reported as none, so the caller has a single failure case to handle.
    if (!self || !audio || audio->isEmpty()) co_return std::nullopt;
    co_return audio;
}
