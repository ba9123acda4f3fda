// The image-generation queue of a chat: jobs for messages' image prompts run
// one at a time on the configured image back-end, and the pictures are stored
// with their message.

#include "providers/chat/ChatImageQueue.h"

#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatRules.h"
#include "providers/chat/OpenChat.h"

#include "models/GroupChatParticipant.h"
#include "providers/settings/SettingsProvider.h"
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

// Turns image prompts into jobs, runs them in order of arrival and attaches the saved pictures to
// their message. generateImageForMessage checks that the back-end answers, appends a Job and
// starts pump, which hands one job after another to runJob. While a job runs, m_active and
// m_activeSettings expose it to the progress queries and to cancelImageGeneration. Cancelling a
// running job only sets its flag, so runJob tests the flag between its steps. After suspensions
// the life token is tested before members are touched, because the queue may have been destroyed
// meanwhile. Failures are shown on the open chat's error line.
struct ChatImageQueue::Job {
    int id = 0;
    QString messageId;
    // A snapshot with persona overrides already applied, so changing the settings later does not
    // affect a job that is waiting.
    AppSettings settings;
    QString prompt;
    // Set for automatic jobs: they start two seconds later while the voice panel is active.
    bool deferForVoice = false;
    // Not owned. It is where a workflow saved by the back-end gets selected once the job has run.
    SettingsProvider *settingsProvider = nullptr;
    // From 0 to 1, clamped where the progress callback writes it.
    double progress = 0;
    // Set only on the running job; a waiting one is simply taken out of the queue.
    bool cancelled = false;
};

namespace
{

// The first 177 characters and "…" for a text longer than 180.
QString imageQueueCut(const QString &text)
{
    if (text.size() <= 180) return text;
    // Sizes are in UTF-16 units, so the cut can fall inside a character. A text of 200 units comes
    // out with at most 178: 177 plus the ellipsis.
    QString head = text.left(177);
    // Never leave half of a surrogate pair at the cut.
    if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
    // Trailing spaces go so that the ellipsis sits directly after the last word.
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    return head + u"…"_s;
}

} // namespace

ChatImageQueue::ChatImageQueue(ChatClock clock, OpenChat &open, const ChatEffectiveSettings &effective,
                               const bool &voicePanelActive)
    : m_clock(std::move(clock)), m_open(open), m_effective(effective), m_voicePanelActive(voicePanelActive)
{
}

ChatImageQueue::~ChatImageQueue() = default;

// Splits a raw reply into the text to store, the expression and the image prompt. Expression tags
// are removed from both reply and reasoning before the image prompt is looked for, so the prompt
// search works on text without them.
ChatImageQueue::AssistantImageContent
ChatImageQueue::assistantContentWithImagePrompt(const QString &reply, const std::optional<QString> &reasoning,
                                                bool keepReasoning)
{
    // The expression tag goes first: the reply's own, else one the model put in its reasoning.
    const ExpressionTagResult replyTag = ExpressionTags::extractExpressionTag(reply);
    std::optional<QString> cleanReasoning = reasoning;
    std::optional<QString> expression = replyTag.expression;
    if (reasoning) {
        // The reasoning loses its tag even when the reply's own expression wins; otherwise the tag
        // would remain in the stored reasoning.
        const ExpressionTagResult reasoningTag = ExpressionTags::extractExpressionTag(*reasoning);
        if (!expression) expression = reasoningTag.expression;
        cleanReasoning = reasoningTag.text;
    }
    const ImagePromptResult split =
        ImageGenerationFacade::extractImagePromptFromAssistant(replyTag.text, cleanReasoning.value_or(QString()));
    // The split above yields cleaned text for the reply only, so the reasoning has its image
    // prompt removed in a separate pass.
    if (cleanReasoning) cleanReasoning = extractImagePrompt(*cleanReasoning).cleanedText;
    // A blank prompt is stored as none, so later checks do not take the message for one that wants
    // a picture.
    return AssistantImageContent{
        .content = ChatRules::formatAssistantWithReasoning(split.cleanedText, cleanReasoning, keepReasoning),
        .expression = expression,
        .imagePrompt = split.imagePrompt && !split.imagePrompt->trimmed().isEmpty() ? split.imagePrompt : std::nullopt};
}

void ChatImageQueue::startAutoImageAfterReply(const ChatMessage &message, const AppSettings &settings)
{
    if (!message.imagePrompt || message.imagePrompt->trimmed().isEmpty()) return;
    if (!settings.imageGenAutoGenerate || !settings.isImageGenReady()) return;
    autoGenerateImage(message, settings); // not awaited: the reply is done
}

// Message and settings are taken by value because the caller does not await this coroutine:
// references could dangle after its first suspension.
QCoro::Task<> ChatImageQueue::autoGenerateImage(ChatMessage message, AppSettings settings)
{
    const QString prompt = message.imagePrompt.value_or(QString()).trimmed();
    if (prompt.isEmpty()) co_return;
    co_await generateImageForMessage(settings, message, prompt, m_open.sendSettingsProvider(), true);
}

// Covers the running job and the waiting ones, and serves as the guard against a second job for
// the same message. A request still checking the back-end is not counted yet.
bool ChatImageQueue::isImageGeneratingFor(const QString &messageId) const
{
    if (m_active && m_active->messageId == messageId) return true;
    return isImageGenQueued(messageId);
}

bool ChatImageQueue::isImageGenQueued(const QString &messageId) const
{
    return std::any_of(m_queue.begin(), m_queue.end(),
                       [&messageId](const auto &job) { return job->messageId == messageId; });
}

// A waiting job and an unknown message both give 0; use isImageGenQueued to tell them apart.
double ChatImageQueue::imageGenProgressFor(const QString &messageId) const
{
    return m_active && m_active->messageId == messageId ? m_active->progress : 0.0;
}

// True for any running or waiting job, including those that were not started automatically.
bool ChatImageQueue::isAutoGeneratingImage() const
{
    return m_active != nullptr || !m_queue.isEmpty();
}

// Empty means that nothing runs, while 0 means a job has started without reporting progress yet.
std::optional<double> ChatImageQueue::runningImageJobProgress() const
{
    if (!m_active) return std::nullopt;
    return m_active->progress;
}

// Starts from the effective chat settings and returns them unchanged whenever a link from message
// to participant to persona is missing.
AppSettings ChatImageQueue::settingsForImageGeneration(const AppSettings &settings, const ChatMessage &message) const
{
    AppSettings effective = m_effective.apply(settings);
    // In a group chat the persona that wrote the message draws with its own
    // seed and ComfyUI workflow.
    if (!m_open.conversation() || !m_open.conversation()->isGroupChat() || !message.participantId ||
        message.participantId->isEmpty()) {
        return effective;
    }
    const nlohmann::ordered_json &chat = m_open.conversation()->settings.json();
    const auto listed = chat.find("participants");
    if (listed == chat.end()) return effective;
    std::optional<QString> personaId;
    // The loop does not stop at the first match, so with a repeated participant id the last entry
    // decides.
    for (const GroupChatParticipant &p : GroupChatParticipant::readableFromJson(*listed)) {
        if (p.id == *message.participantId) personaId = p.personaId;
    }
    if (!personaId || personaId->isEmpty()) return effective;
    const std::optional<SystemPrompt> persona = ChatEffectiveSettings::systemPromptById(settings, *personaId);
    if (!persona) return effective;
    if (persona->imageGenSeed) effective.imageGenSeed = *persona->imageGenSeed;
    const QString path = persona->comfyUiWorkflowPath.value_or(QString()).trimmed();
    const QString workflow = persona->comfyUiWorkflowJson.value_or(QString()).trimmed();
    // A workflow path takes precedence over inline JSON. When only JSON is given, the inherited
    // path is cleared so that it does not compete with the persona's workflow. A persona with
    // neither keeps the inherited workflow.
    if (!path.isEmpty()) {
        effective.comfyUiWorkflowPath = path;
    } else if (!workflow.isEmpty()) {
        effective.comfyUiWorkflowJson = workflow;
        effective.comfyUiWorkflowPath.reset();
    }
    return effective;
}

// Checks, queues and pumps one request. A blank prompt or a message that already has a job ends it
// silently, so repeated requests do not pile up.
QCoro::Task<> ChatImageQueue::generateImageForMessage(AppSettings settings, ChatMessage message, QString prompt,
                                                      SettingsProvider *settingsProvider, bool deferForVoice)
{
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    prompt = prompt.trimmed();
    if (prompt.isEmpty() || isImageGeneratingFor(message.id)) co_return;
    const AppSettings jobSettings = settingsForImageGeneration(settings, message);
    // The error text is carried out of the catch block so that the life check comes before the
    // report, which uses members.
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
    auto job = std::make_shared<Job>();
    job->id = ++m_jobCounter;
    job->messageId = message.id;
    job->settings = jobSettings;
    job->prompt = prompt;
    job->deferForVoice = deferForVoice;
    // An explicit provider is preferred; otherwise the one of the open chat's send is taken now,
    // when the job is queued.
    job->settingsProvider = settingsProvider ? settingsProvider : m_open.sendSettingsProvider();
    m_queue.append(job);
    // Listeners hear of the job before it runs, so a waiting picture can already be shown as
    // queued.
    m_open.notifyListeners();
    // If another call is already pumping, this returns at once and that loop picks up the job.
    // Completion of this coroutine therefore does not mean that the picture exists.
    co_await pump();
}

// The flag admits a single loop at a time, which is what keeps jobs strictly sequential. Jobs
// appended while one runs are found by the loop's next test of the queue.
QCoro::Task<> ChatImageQueue::pump()
{
    if (m_pumping) co_return;
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    m_pumping = true;
    while (!m_queue.isEmpty()) {
        const std::shared_ptr<Job> job = m_queue.takeFirst();
        if (job->cancelled) continue;
        co_await runJob(job); // reports its own failures
        // The queue is gone, so neither m_queue nor m_pumping may be touched any more.
        if (alive.expired()) co_return;
    }
    m_pumping = false;
}

// Takes one job from start to finish: optional delay, generation, workflow selection, saving,
// attaching, then clean-up. Standard exceptions are turned into a report here, so the pump goes on
// with the next job.
QCoro::Task<> ChatImageQueue::runJob(std::shared_ptr<Job> job)
{
    if (job->cancelled) co_return;
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    // Kept next to the job so that cancelling can address the same back-end the job was started
    // on.
    m_activeSettings = std::make_shared<AppSettings>(job->settings);
    m_active = job;
    m_open.notifyListeners();
    LiveActivityService::instance().acquire(
        m_open.conversation() ? m_open.conversation()->title : QStringLiteral("Chat"), QStringLiteral("image"),
        imageGenerationLiveActivityModelName(job->settings), job->settings);
    // Holds files that are on disk but not yet attached to the message. Whatever is still listed
    // after the try block is deleted, which also covers an exception thrown while attaching.
    QStringList written;
    std::optional<QString> failure;
    try {
        // The wait is a suspension like the others, so both the life token and the cancel flag are
        // tested after it.
        if (job->deferForVoice && m_voicePanelActive) co_await QCoro::sleepFor(std::chrono::seconds(2));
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
            // A named callback: GCC 12 destroys a temporary in a co_await expression twice.
            const ImageGenerationFacade::ProgressCallback onProgress = [self = this, alive,
                                                                        job](const GenerationProgress &p) {
                // Progress can arrive late. The life token is tested first because self may only
                // be used while it holds; updates for a cancelled job or one that is no longer
                // active are dropped.
                if (alive.expired() || job->cancelled || self->m_active != job) return;
                // A reported fraction of 1.2 is stored as 1.0, and a negative one as 0.
                job->progress = std::clamp(p.fraction, 0.0, 1.0);
                LiveActivityService::instance().updateImageProgress(job->progress);
                self->m_open.notifyListeners();
            };
            const GeneratedImage image =
                co_await ImageGenerationFacade::generateImageForSettings(params, s, onProgress);
            if (alive.expired()) co_return;
            // A back-end may deliver a picture even though the job was cancelled in the meantime;
            // such a result is neither saved nor used to change settings.
            if (!job->cancelled) {
                co_await selectSavedComfyWorkflow(job->settingsProvider, s, image.info);
                if (alive.expired()) co_return;
            }
            if (!job->cancelled) {
                const QStringList paths =
                    co_await ImageGenerationService::instance().saveImages(image.images, job->messageId);
                written = paths;
                if (alive.expired()) co_return;
                // If the cancel came during saving, written keeps its paths and the files are
                // removed below.
                if (!job->cancelled) {
                    co_await attachGeneratedImagesToMessage(image.info, job->messageId, paths);
                    // The message refers to the files now, so they must no longer be cleaned up.
                    written.clear();
                }
            }
        }
    } catch (const ImageGenerationCancelled &) {
        // This handler stands before the general one, so a cancel sets no failure and shows no
        // error to the user.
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
    // The active slot is cleared only by the job that holds it. Both branches release the live
    // activity, matching the acquire above.
    if (m_active == job) {
        m_active.reset();
        m_activeSettings.reset();
        LiveActivityService::instance().release();
        m_open.notifyListeners();
    } else {
        LiveActivityService::instance().release();
    }
}

// Reads the back-end's result info for a workflow it saved and makes that file the selected one. A
// saved path wins over an error text: the error is shown only when no path was given.
QCoro::Task<> ChatImageQueue::selectSavedComfyWorkflow(SettingsProvider *settingsProvider, AppSettings jobSettings,
                                                       std::optional<QString> info)
{
    if (jobSettings.imageGenProvider != u"comfyui"_s || !info) co_return;
    const nlohmann::ordered_json map = JsonInput::parse(info->toStdString(), false);
    if (!map.is_object()) co_return;
    // A missing key or a value that is not a string reads as empty, so callers need to test only
    // for emptiness.
    const auto textOf = [&map](const char *key) {
        const auto it = map.find(key);
        return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed()
                                                  : QString();
    };
    const QString savedPath = textOf("saved_workflow_path");
    const QString savedError = textOf("saved_workflow_error");
    if (!savedPath.isEmpty()) {
        SettingsProvider *owner = settingsProvider ? settingsProvider : m_open.sendSettingsProvider();
        if (!owner) co_return;
        // The provider's present settings are the base, not the job's snapshot, so changes made
        // while the picture was drawn are kept.
        const AppSettings current = owner->settings();
        // Identifies the workflow this job ran with. If the loaded controls came from that
        // workflow, their origin moves to the saved path as well; controls loaded from elsewhere
        // keep theirs.
        const QString key = comfyWorkflowSettingsKey(jobSettings.comfyUiWorkflowPath, jobSettings.comfyUiWorkflowJson);
        const bool controlsMatch = current.comfyUiControlsLoadedFrom.value_or(QString()) == key;
        // Avoids a settings update when path, JSON and, where it applies, the controls' origin
        // already have the values about to be written.
        const bool alreadyThere = current.comfyUiWorkflowPath.value_or(QString()) == savedPath &&
                                  current.comfyUiWorkflowJson.value_or(QString()).isEmpty() &&
                                  (!controlsMatch || current.comfyUiControlsLoadedFrom == savedPath);
        if (alreadyThere) co_return;
        AppSettings::Changes changes;
        changes.comfyUiWorkflowPath = savedPath;
        // The JSON is cleared together with setting the path, so the selection has one source.
        changes.clearComfyUiWorkflowJson = true;
        if (controlsMatch) changes.comfyUiControlsLoadedFrom = savedPath;
        co_await owner->updateSettings(current.copyWith(changes));
        co_return;
    }
    if (!savedError.isEmpty()) {
        // The error line gets the shortened text, while the detail keeps all of it.
        m_open.setError(imageQueueCut(savedError));
        m_open.setErrorDetail(savedError);
        Q_EMIT m_open.errorChanged();
        m_open.notifyListeners();
    }
}

// Drops the message's waiting jobs at once. A running job cannot be removed that way: it is
// flagged and its back-end interrupted, and runJob then winds it up itself and frees the active
// slot.
void ChatImageQueue::cancelImageGeneration(const QString &messageId)
{
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [&messageId](const auto &job) { return job->messageId == messageId; }),
                  m_queue.end());
    if (m_active && m_active->messageId == messageId) {
        // Flagged before the interrupt, so whatever the back-end does in response already finds
        // the job cancelled.
        m_active->cancelled = true;
        if (m_activeSettings) ImageGenerationFacade::interruptBackend(*m_activeSettings);
    }
    m_open.notifyListeners();
}

// Picks the wording by kind of error: a ComfyUI prompt error, an unreachable back-end, then
// anything else. The full text without its leading "Exception:" goes to the detail.
void ChatImageQueue::reportImageGenerationFailure(const QString &error)
{
    static const QRegularExpression exceptionPrefix(u"^Exception:\\s*"_s);
    QString detail = error;
    detail.remove(exceptionPrefix);
    QString text;
    // Both forms are tried because a matcher may recognise the text only with, or only without,
    // the prefix.
    if (ComfyUiPromptError::matches(error) || ComfyUiPromptError::matches(detail)) {
        text = ComfyUiPromptError::userMessageFor(error);
    } else if (ImageGenUnreachableError::matches(error) || ImageGenUnreachableError::matches(detail)) {
        auto parsed = ImageGenUnreachableError::parse(error);
        if (!parsed) parsed = ImageGenUnreachableError::parse(detail);
        text = parsed ? parsed->userMessage() : detail;
    } else {
        // Keeps what stands before the first line break or brace, which leaves out JSON bodies.
        // Example: "Exception: HTTP 500 {...}" becomes "Image generation failed: HTTP 500". If
        // nothing stands before it, the general sentence is used alone.
        static const QRegularExpression firstPiece(u"[\\n{]"_s);
        const QString line = detail.split(firstPiece).value(0).trimmed();
        text = imageQueueCut(line.isEmpty() ? u"Image generation failed"_s : u"Image generation failed: "_s + line);
    }
    m_open.setError(text);
    m_open.setErrorDetail(detail);
    Q_EMIT m_open.errorChanged();
    m_open.notifyListeners();
}

// Adds new pictures to those the message already has, writes the merged list to the database and
// then mirrors it in the open chat.
QCoro::Task<> ChatImageQueue::attachGeneratedImagesToMessage(std::optional<QString> info, QString messageId,
                                                             QStringList paths)
{
    if (paths.isEmpty()) co_return;
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    QStringList merged;
    // The message may belong to a chat that is no longer open; its earlier pictures are then read
    // from the database, so the update does not overwrite them.
    const auto open = std::find_if(m_open.messages().begin(), m_open.messages().end(),
                                   [&messageId](const ChatMessage &m) { return m.id == messageId; });
    if (open != m_open.messages().end()) {
        merged = open->allGeneratedImagePaths();
    } else {
        merged = co_await m_open.database().getGeneratedImagePaths(messageId);
        if (alive.expired()) co_return;
    }
    for (const QString &path : std::as_const(paths)) {
        // Example: stored a.png with new a.png and b.png gives a.png, b.png; order is kept and
        // repeats are dropped.
        if (!path.isEmpty() && !merged.contains(path)) merged.append(path);
    }
    // The database comes first: if the write throws, the messages in memory still show the old
    // state.
    co_await m_open.database().updateMessageGeneratedImages(info, messageId, merged);
    if (alive.expired()) co_return;
    // Searched afresh, since the open list may have changed during the write. If the message is
    // not in it, only the database is updated.
    for (ChatMessage &m : m_open.messages()) {
        if (m.id != messageId) continue;
        // The oldest picture stays the single-image value, while the info below is replaced by
        // that of the latest run.
        m.generatedImagePath = merged.first();
        m.generatedImagePaths = merged;
        m.generatedImageInfo = info;
    }
    m_open.notifyListeners();
}

QList<GeneratedImageLibraryItem> ChatImageQueue::generatedImagesForCurrentConversation() const
{
    if (!m_open.conversation()) return {};
    return libraryItemsFromMessages(m_open.messages(), m_open.conversation()->id, m_open.conversation()->title);
}

// Deletes through the library service, then applies the same removal to the open chat's messages
// so that they do not keep references to deleted pictures. Returns the service's count.
QCoro::Task<int> ChatImageQueue::deleteGeneratedLibraryItems(QList<GeneratedImageLibraryItem> items)
{
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    GeneratedImageLibraryService library(m_open.database());
    const int deleted = co_await library.deleteItems(items);
    // The deletion has already happened, so its count is still returned even though the messages
    // can no longer be updated.
    if (alive.expired()) co_return deleted;
    m_open.messages() = applyGeneratedImageDeletes(m_open.messages(), items);
    m_open.notifyListeners();
    co_return deleted;
}
