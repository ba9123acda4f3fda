// The image-generation queue of a chat: jobs for messages' image prompts run
// one at a time on the configured image back-end, and the pictures are stored
// with their message.

#include "providers/ChatProvider.h"
#include "providers/chat/ChatRules.h"

#include "providers/SettingsProvider.h"
#include "services/imagegen/GeneratedImageLibraryService.h"
#include "services/imagegen/ImageGenerationFacade.h"
#include "services/imagegen/ImageGenerationService.h"
#include "services/storage/DatabaseService.h"
#include "services/widgets/LiveActivityService.h"
#include "utils/ComfyUiPromptError.h"
#include "utils/ComfyUiWorkflowNames.h"
#include "utils/DebugPrint.h"
#include "utils/ExpressionTags.h"
#include "utils/ImageGenUnreachableError.h"
#include "utils/JsonInput.h"
#include "utils/ResponseParser.h"

#include <QFile>
#include <QRegularExpression>

#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace Qt::StringLiterals;

// Turns a message's image prompt into stored pictures, one job at a time. generateImageForMessage
// checks that the back-end answers, appends a job to _imageGenQueue and awaits the pump, which
// hands jobs in arrival order to _runImageGenJob; that one generates, saves the files and attaches
// their paths to the message. A job is shared by pointer between the coroutine that runs it and
// _activeImageJob, so the cancelled flag set by cancelImageGeneration is seen at the next check.
// The provider can be destroyed while a coroutine is suspended, so members are touched after a
// wait only once the weak copy of m_lifeToken proves still alive.
struct ChatProvider::ImageGenJob {
    int id = 0;
    QString messageId;
    AppSettings settings;
    QString prompt;
    bool deferForVoice = false;
    SettingsProvider *settingsProvider = nullptr;
    double progress = 0;
    bool cancelled = false;
};

namespace
{

// The first 177 characters and "…" for a text longer than 180.
QString imageQueueCut(const QString &text)
{
    // Lengths count UTF-16 units: 180 pass unchanged, while 181 become at most 178 with the
    // ellipsis.
    if (text.size() <= 180) return text;
    QString head = text.left(177);
    // Never leave half of a surrogate pair at the cut.
    if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
    // Trailing spaces go so that the ellipsis follows a word directly; a head of nothing but
    // spaces shrinks to the ellipsis alone.
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    return head + u"…"_s;
}

} // namespace

// Splits a raw reply into the text to store, the expression and the image prompt. Each extraction
// works on the output of the one before, so a tag taken out early cannot end up in the image
// prompt or the stored text.
ChatProvider::AssistantImageContent
ChatProvider::_assistantContentWithImagePrompt(const QString &reply, const std::optional<QString> &reasoning,
                                               bool keepReasoning)
{
    // The expression tag goes first: the reply's own, else one the model put in its reasoning.
    const ExpressionTagResult replyTag = ExpressionTags::extractExpressionTag(reply);
    std::optional<QString> cleanReasoning = reasoning;
    std::optional<QString> expression = replyTag.expression;
    if (reasoning) {
        const ExpressionTagResult reasoningTag = ExpressionTags::extractExpressionTag(*reasoning);
        if (!expression) expression = reasoningTag.expression;
        // The reasoning is replaced even when the reply's own expression won, so that its tag does
        // not stay in the stored text.
        cleanReasoning = reasoningTag.text;
    }
    const ImagePromptResult split =
        ImageGenerationFacade::extractImagePromptFromAssistant(replyTag.text, cleanReasoning.value_or(QString()));
    // split.cleanedText covers only the reply, so the prompt has to be taken out of the reasoning
    // separately.
    if (cleanReasoning) cleanReasoning = extractImagePrompt(*cleanReasoning).cleanedText;
    // A prompt of only whitespace becomes nullopt; a prompt that is kept is passed on untrimmed.
    return AssistantImageContent{
        .content = ChatRules::formatAssistantWithReasoning(split.cleanedText, cleanReasoning, keepReasoning),
        .expression = expression,
        .imagePrompt = split.imagePrompt && !split.imagePrompt->trimmed().isEmpty() ? split.imagePrompt : std::nullopt};
}

void ChatProvider::_startAutoImageAfterReply(const ChatMessage &message, const AppSettings &settings)
{
    if (!message.imagePrompt || message.imagePrompt->trimmed().isEmpty()) return;
    // Needs both the automatic switch and a usable image configuration; otherwise the prompt just
    // stays on the message.
    if (!settings.imageGenAutoGenerate || !settings.isImageGenReady()) return;
    _autoGenerateImage(message, settings); // not awaited: the reply is done
}

// Message and settings are taken by value because the caller does not wait: the coroutine needs
// its own copies once the caller's references are gone.
QCoro::Task<> ChatProvider::_autoGenerateImage(ChatMessage message, AppSettings settings)
{
    const QString prompt = message.imagePrompt.value_or(QString()).trimmed();
    if (prompt.isEmpty()) co_return;
    co_await generateImageForMessage(settings, message, prompt, sendSettingsProvider(), true);
}

// A job is either waiting in the queue or in the active slot, since the pump takes it off the
// queue before it runs, so both places are checked.
bool ChatProvider::isImageGeneratingFor(const QString &messageId) const
{
    if (_activeImageJob && _activeImageJob->messageId == messageId) return true;
    return isImageGenQueued(messageId);
}

bool ChatProvider::isImageGenQueued(const QString &messageId) const
{
    return std::any_of(_imageGenQueue.begin(), _imageGenQueue.end(),
                       [&messageId](const auto &job) { return job->messageId == messageId; });
}

// Gives 0.0 for a message that is still queued or has no job, and also for a running job before
// its first progress report.
double ChatProvider::imageGenProgressFor(const QString &messageId) const
{
    return _activeImageJob && _activeImageJob->messageId == messageId ? _activeImageJob->progress : 0.0;
}

// Counts every job, running or queued, including those the user asked for by hand.
bool ChatProvider::isAutoGeneratingImage() const
{
    return _activeImageJob != nullptr || !_imageGenQueue.isEmpty();
}

AppSettings ChatProvider::settingsForImageGeneration(const AppSettings &settings, const ChatMessage &) const
{
    // FIXME: group chats use the settings of the persona that wrote the
    // message; group chats are not built yet, so every message uses these.
    return getEffectiveSettings(settings);
}

// Queues one job per message and ignores the call if the message already has one. If no pump is
// running, the await lasts until the queue is drained; if one is, it returns soon after queueing,
// so completion does not mean that the picture exists.
QCoro::Task<> ChatProvider::generateImageForMessage(AppSettings settings, ChatMessage message, QString prompt,
                                                    SettingsProvider *settingsProvider, bool deferForVoice)
{
    // Taken before the first suspension, because m_lifeToken is itself a member and cannot be read
    // once the provider is gone.
    const std::weak_ptr<int> alive = m_lifeToken;
    prompt = prompt.trimmed();
    if (prompt.isEmpty() || isImageGeneratingFor(message.id)) co_return;
    const AppSettings jobSettings = settingsForImageGeneration(settings, message);
    // The error text is carried out of the handler so that the check for a living provider comes
    // before the report, which touches members.
    std::optional<QString> unreachable;
    try {
        co_await ImageGenerationFacade::ensureImageBackendReachable(jobSettings);
    } catch (const std::exception &e) {
        unreachable = QString::fromUtf8(e.what());
    }
    if (alive.expired()) co_return;
    if (unreachable) {
        reportImageGenerationFailure(*unreachable);
        co_return;
    }
    if (isImageGeneratingFor(message.id)) co_return; // queued by another caller meanwhile
    auto job = std::make_shared<ImageGenJob>();
    job->id = ++_imageGenJobCounter;
    job->messageId = message.id;
    job->settings = jobSettings;
    job->prompt = prompt;
    job->deferForVoice = deferForVoice;
    job->settingsProvider = settingsProvider ? settingsProvider : sendSettingsProvider();
    _imageGenQueue.append(job);
    // Listeners hear of the job before the pump starts, so a job that must wait behind another
    // already shows as queued.
    m_open.notifyListeners();
    co_await _pumpImageGenQueue();
}

// Only one loop runs at a time. A second call returns at once, and the running loop looks at the
// queue again after each job, so it also picks up jobs added meanwhile.
QCoro::Task<> ChatProvider::_pumpImageGenQueue()
{
    if (_imageGenPumping) co_return;
    const std::weak_ptr<int> alive = m_lifeToken;
    _imageGenPumping = true;
    while (!_imageGenQueue.isEmpty()) {
        const std::shared_ptr<ImageGenJob> job = _imageGenQueue.takeFirst();
        if (job->cancelled) continue;
        co_await _runImageGenJob(job); // reports its own failures
        // Even the loop condition and the flag below are members, so a destroyed provider means
        // leaving at once.
        if (alive.expired()) co_return;
    }
    _imageGenPumping = false;
}

QCoro::Task<> ChatProvider::_runImageGenJob(std::shared_ptr<ImageGenJob> job)
{
    if (job->cancelled) co_return;
    const std::weak_ptr<int> alive = m_lifeToken;
    // Keeps the settings the job runs with, so that a cancel interrupts the back-end in use even
    // if the user has changed the settings since.
    _activeImageJobSettings = std::make_shared<AppSettings>(job->settings);
    _activeImageJob = job;
    m_open.notifyListeners();
    LiveActivityService::instance().acquire(
        m_open.conversation() ? m_open.conversation()->title : QStringLiteral("Chat"), QStringLiteral("image"),
        imageGenerationLiveActivityModelName(job->settings), job->settings);
    // Files on disk that no message refers to yet. The list is emptied once they are attached, so
    // whatever is left at the end, after a cancel or a failed attach, is deleted.
    QStringList written;
    std::optional<QString> failure;
    try {
        // An automatic picture gives an active voice panel a two-second head start; a cancel
        // during that wait is caught just below, before anything is generated.
        if (job->deferForVoice && _voicePanelActive) co_await QCoro::sleepFor(std::chrono::seconds(2));
        if (alive.expired()) co_return;
        if (!job->cancelled) {
            const AppSettings &s = job->settings;
            Txt2ImgParams params{.prompt = job->prompt,
                                 .negativePrompt = s.effectiveImageGenNegativePrompt(),
                                 .steps = int(s.imageGenSteps),
                                 .cfgScale = s.imageGenCfgScale,
                                 .width = int(s.imageGenWidth),
                                 .height = int(s.imageGenHeight),
                                 .samplerName = s.imageGenSamplerName,
                                 .scheduler = s.imageGenScheduler,
                                 .seed = s.imageGenSeed,
                                 .batchSize = int(s.imageGenBatchSize),
                                 .enableHr = s.imageGenEnableHr,
                                 .hrScale = s.imageGenHrScale,
                                 .hrUpscaler = s.imageGenHrUpscaler,
                                 .denoisingStrength = s.imageGenDenoisingStrength,
                                 .restoreFaces = s.imageGenRestoreFaces,
                                 .tiling = s.imageGenTiling,
                                 .loraName = s.comfyUiLoraName,
                                 .loraWeight = s.comfyUiLoraWeight};
            debugPrint(u"🎨 [IMG] Generating with seed=%1 comfyWorkflow=%2 provider=%3"_s.arg(params.seed)
                           .arg(s.comfyUiWorkflowPath.value_or(u"(global/default)"_s), s.imageGenProvider));
            QPointer<ChatProvider> self(this);
            // A named callback: GCC 12 destroys a temporary in a co_await expression twice.
            const ImageGenerationFacade::ProgressCallback onProgress = [self, job](const GenerationProgress &p) {
                // Late reports are dropped: the provider may be gone, the job cancelled, or
                // another job in the active slot.
                if (!self || job->cancelled || self->_activeImageJob != job) return;
                // A fraction of 1.2 is shown as 1.0 and one of -0.1 as 0.0.
                job->progress = std::clamp(p.fraction, 0.0, 1.0);
                LiveActivityService::instance().updateImageProgress(job->progress);
                self->m_open.notifyListeners();
            };
            const GeneratedImage image =
                co_await ImageGenerationFacade::generateImageForSettings(params, s, onProgress);
            if (alive.expired()) co_return;
            if (!job->cancelled) {
                co_await _selectSavedComfyWorkflow(job->settingsProvider, s, image.info);
                if (alive.expired()) co_return;
            }
            // Checked again because storing the workflow choice can suspend, and a cancel may
            // arrive in that time.
            if (!job->cancelled) {
                const QStringList paths =
                    co_await ImageGenerationService::instance().saveImages(image.images, job->messageId);
                // Recorded before the next cancelled check, so that the files of a job cancelled
                // during saving reach the cleanup.
                written = paths;
                if (alive.expired()) co_return;
                if (!job->cancelled) {
                    co_await attachGeneratedImagesToMessage(image.info, job->messageId, paths);
                    written.clear();
                }
            }
        }
    } catch (const ImageGenerationCancelled &) {
        // A cancel is an expected end, so failure stays empty and the user sees no error.
        debugPrint(u"🎨 [IMG] cancelled"_s);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (alive.expired()) co_return;
    // Pictures of a job cancelled after they were written are not kept.
    for (const QString &path : std::as_const(written))
        QFile::remove(path);
    if (failure) {
        debugPrint(u"⚠️ Image generation failed: "_s + *failure);
        reportImageGenerationFailure(*failure);
    }
    // The slot is cleared only if it still holds this job, so another job's state is left alone.
    if (_activeImageJob == job) {
        _activeImageJob.reset();
        _activeImageJobSettings.reset();
        LiveActivityService::instance().release();
        m_open.notifyListeners();
    } else {
        LiveActivityService::instance().release();
    }
}

// Moves the user's settings to the workflow the back-end reports as saved, so that later pictures
// use it. Does nothing for other providers, without info, or when info is not a JSON object.
QCoro::Task<> ChatProvider::_selectSavedComfyWorkflow(SettingsProvider *settingsProvider, AppSettings jobSettings,
                                                      std::optional<QString> info)
{
    if (jobSettings.imageGenProvider != u"comfyui"_s || !info) co_return;
    const nlohmann::ordered_json map = JsonInput::parse(info->toStdString(), false);
    if (!map.is_object()) co_return;
    // A missing key and a value that is not a string both give an empty text, which counts as
    // absent.
    const auto textOf = [&map](const char *key) {
        const auto it = map.find(key);
        return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed()
                                                  : QString();
    };
    const QString savedPath = textOf("saved_workflow_path");
    const QString savedError = textOf("saved_workflow_error");
    if (!savedPath.isEmpty()) {
        SettingsProvider *owner = settingsProvider ? settingsProvider : sendSettingsProvider();
        if (!owner) co_return;
        // Starts from the settings as they are now, not from the job's copy, so that edits made
        // during generation survive the update.
        const AppSettings current = owner->settings;
        const QString key = comfyWorkflowSettingsKey(jobSettings.comfyUiWorkflowPath, jobSettings.comfyUiWorkflowJson);
        // True if the loaded controls belong to the workflow this job ran. Only then does their
        // marker follow to the saved path; controls of another workflow keep theirs.
        const bool controlsMatch = current.comfyUiControlsLoadedFrom.value_or(QString()) == key;
        const bool alreadyThere = current.comfyUiWorkflowPath.value_or(QString()) == savedPath &&
                                  current.comfyUiWorkflowJson.value_or(QString()).isEmpty() &&
                                  (!controlsMatch || current.comfyUiControlsLoadedFrom == savedPath);
        if (alreadyThere) co_return;
        AppSettings::Changes changes;
        changes.comfyUiWorkflowPath = savedPath;
        // The inline JSON must go as well: while it is set, alreadyThere stays false and every
        // further picture would write the settings again.
        changes.clearComfyUiWorkflowJson = true;
        if (controlsMatch) changes.comfyUiControlsLoadedFrom = savedPath;
        co_await owner->updateSettings(current.copyWith(changes));
        co_return;
    }
    if (!savedError.isEmpty()) {
        m_open.setError(imageQueueCut(savedError));
        m_open.setErrorDetail(savedError);
        Q_EMIT errorChanged();
        m_open.notifyListeners();
    }
}

// Waiting jobs are simply removed. The running one is only flagged and its back-end interrupted;
// _runImageGenJob then ends by itself and clears the active slot.
void ChatProvider::cancelImageGeneration(const QString &messageId)
{
    _imageGenQueue.erase(std::remove_if(_imageGenQueue.begin(), _imageGenQueue.end(),
                                        [&messageId](const auto &job) { return job->messageId == messageId; }),
                         _imageGenQueue.end());
    if (_activeImageJob && _activeImageJob->messageId == messageId) {
        // Set before the interrupt, so that progress still arriving from the back-end is ignored.
        _activeImageJob->cancelled = true;
        if (_activeImageJobSettings) ImageGenerationFacade::interruptBackend(*_activeImageJobSettings);
    }
    m_open.notifyListeners();
}

// Shows a short text and keeps the full one as detail. The known error kinds are tried on both the
// raw text and the text without its prefix, and anything else is cut down to its first line.
void ChatProvider::reportImageGenerationFailure(const QString &error)
{
    static const QRegularExpression exceptionPrefix(u"^Exception:\\s*"_s);
    QString detail = error;
    detail.remove(exceptionPrefix);
    QString text;
    if (ComfyUiPromptError::matches(error) || ComfyUiPromptError::matches(detail)) {
        text = ComfyUiPromptError::userMessageFor(error);
    } else if (ImageGenUnreachableError::matches(error) || ImageGenUnreachableError::matches(detail)) {
        auto parsed = ImageGenUnreachableError::parse(error);
        if (!parsed) parsed = ImageGenUnreachableError::parse(detail);
        text = parsed ? parsed->userMessage() : detail;
    } else {
        static const QRegularExpression firstPiece(u"[\\n{]"_s);
        // "Exception: HTTP 500", a line break and a JSON body give "HTTP 500" here. A text that
        // starts with a brace gives an empty piece and thus the general message.
        const QString line = detail.split(firstPiece).value(0).trimmed();
        text = imageQueueCut(line.isEmpty() ? u"Image generation failed"_s : u"Image generation failed: "_s + line);
    }
    m_open.setError(text);
    m_open.setErrorDetail(detail);
    Q_EMIT errorChanged();
    m_open.notifyListeners();
}

// Adds new pictures to those the message already has, writes the merged list to the database and
// then updates the message in memory if its conversation is open.
QCoro::Task<> ChatProvider::attachGeneratedImagesToMessage(std::optional<QString> info, QString messageId,
                                                           QStringList paths)
{
    if (paths.isEmpty()) co_return;
    const std::weak_ptr<int> alive = m_lifeToken;
    QStringList merged;
    // The open conversation already holds the paths; the database is asked only when the message
    // is not in it, for instance after the user switched chats.
    const auto open = std::find_if(m_open.messages().begin(), m_open.messages().end(),
                                   [&messageId](const ChatMessage &m) { return m.id == messageId; });
    if (open != m_open.messages().end()) {
        merged = open->allGeneratedImagePaths();
    } else {
        merged = co_await m_open.database().getGeneratedImagePaths(messageId);
        if (alive.expired()) co_return;
    }
    for (const QString &path : std::as_const(paths)) {
        // With a and b present, an incoming list of an empty path, b and c gives a, b, c.
        if (!path.isEmpty() && !merged.contains(path)) merged.append(path);
    }
    co_await m_open.database().updateMessageGeneratedImages(info, messageId, merged);
    if (alive.expired()) co_return;
    // Searched afresh, because the list may have changed during the waits and the earlier iterator
    // may no longer be valid. If the message is not open, nothing matches and only the database
    // has the change.
    for (ChatMessage &m : m_open.messages()) {
        if (m.id != messageId) continue;
        // New paths go to the end, so the single-picture field keeps pointing at the oldest one.
        m.generatedImagePath = merged.first();
        m.generatedImagePaths = merged;
        m.generatedImageInfo = info;
    }
    m_open.notifyListeners();
}

// Built from the messages in memory; without an open conversation the list is empty.
QList<GeneratedImageLibraryItem> ChatProvider::generatedImagesForCurrentConversation() const
{
    if (!m_open.conversation()) return {};
    return libraryItemsFromMessages(m_open.messages(), m_open.conversation()->id, m_open.conversation()->title);
}

// Deletes through the library first and then brings the open messages into line, so that they stop
// showing the removed pictures.
QCoro::Task<int> ChatProvider::deleteGeneratedLibraryItems(QList<GeneratedImageLibraryItem> items)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    GeneratedImageLibraryService library(m_open.database());
    const int deleted = co_await library.deleteItems(items);
    // The count is a local value and can still be returned after the provider is gone; only the
    // update of the messages is skipped.
    if (alive.expired()) co_return deleted;
    m_open.messages() = applyGeneratedImageDeletes(m_open.messages(), items);
    m_open.notifyListeners();
    co_return deleted;
}
