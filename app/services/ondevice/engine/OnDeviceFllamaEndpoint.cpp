/*
 * Runs one GGUF reply on the shared llama.cpp runtime and streams it as content chunks. streamChat
 * turns the chat turns into a runtime request, starts a run and then reads that run's events from
 * a queue. The event texts are joined into the whole reply so far, and Deltas cuts the next piece
 * to send out of it. m_running holds the id of the current run: cancel clears it, and the reading
 * loop notices a stop by comparing ids. Chat templates are cached per model path for the whole
 * process.
 */
#include "services/ondevice/engine/OnDeviceFllamaEndpoint.h"

#include <stdexcept>

#include "l10n/L10nText.h"
#include "models/ChatStreamChunk.h"
#include "services/device/DeviceCapability.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/http/ClientLog.h"
#include "services/ondevice/engine/LlamaReplyQueue.h"
#include "services/ondevice/engine/LlamaRuntime.h"
#include "services/ondevice/engine/LocalInferenceError.h"
#include "utils/ChatTemplateThinking.h"
#include "utils/NextSignal.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

namespace
{

QHash<QString, QString> &fllamaTemplateCache()
{
    static QHash<QString, QString> templates;
    return templates;
}

int &fllamaTemplateReads()
{
    static int reads = 0;
    return reads;
}

const QString kThinkTag = QStringLiteral("<think>");

} // namespace

// With a tag needed, "Hi" then "Hi there" gives the opening think tag, a line break and "Hi", then
// " there". A reply that starts with "<th" is held back until more text shows whether it writes
// the tag itself.
QString OnDeviceFllamaEndpoint::Deltas::next(const QString &whole, bool done)
{
    QString out;
    if (!m_decided) {
        const QString start = QString(whole).remove(QRegularExpression(QStringLiteral("^\\s+")));
        // Blank text counts as a possible start of the tag too, so leading white space waits as
        // well. `done` forces the decision, or a short reply such as "<" would never be sent.
        if (start.size() < kThinkTag.size() && kThinkTag.startsWith(start) && !done) return out;
        m_decided = true;
        if (!start.startsWith(kThinkTag)) out = QStringLiteral("<think>\n");
    }
    // m_sent counts characters of `whole`, not of what was sent, so the added opening tag does not
    // shift the offset.
    if (whole.size() > m_sent) {
        out += whole.mid(m_sent);
        m_sent = whole.size();
    }
    return out;
}

OnDeviceFllamaEndpoint::OnDeviceFllamaEndpoint(OnDeviceModel model) : m_model(std::move(model)) {}

OnDeviceFllamaEndpoint::~OnDeviceFllamaEndpoint() = default;

QString OnDeviceFllamaEndpoint::id() const
{
    return QStringLiteral("fllama:") + m_model.id;
}

// Clearing m_running is what ends the reply in streamChat, since an empty optional differs from
// the run's id. With nothing running this does nothing.
void OnDeviceFllamaEndpoint::cancel()
{
    if (!m_running) return;
    LlamaRuntime::instance().cancel(*m_running);
    m_running.reset();
}

int OnDeviceFllamaEndpoint::templateReadsForTesting()
{
    return fllamaTemplateReads();
}

void OnDeviceFllamaEndpoint::setTemplateForTesting(const QString &path, const QString &chatTemplate)
{
    fllamaTemplateCache().insert(path, chatTemplate);
}

QString OnDeviceFllamaEndpoint::_templateFor(const QString &path)
{
    QHash<QString, QString> &cache = fllamaTemplateCache();
    const auto found = cache.constFind(path);
    if (found != cache.constEnd()) return *found;
    ++fllamaTemplateReads();
    // Whatever comes back is cached, an empty text included, so a path is not read twice.
    const QString text = LlamaRuntime::readChatTemplate(path);
    cache.insert(path, text);
    return text;
}

// For one picture tag followed by "What is this?", the result holds that picture's bytes and
// `content` becomes a marker line and the question. Content without a leading tag is left
// untouched.
QList<QByteArray> OnDeviceFllamaEndpoint::_takeLeadingImages(QString &content)
{
    static const QRegularExpression tag(QStringLiteral("^\\s*<img src=\"data:image/[^\",]*;base64,([^\"]*)\">\\n?"));
    static const QRegularExpression space(QStringLiteral("\\s"));
    QList<QByteArray> images;
    QString rest = content;
    QString markers;
    bool consumed = false;
    for (QRegularExpressionMatch m = tag.match(rest); m.hasMatch(); m = tag.match(rest)) {
        // White space is taken out first because strict decoding would reject data broken over
        // several lines.
        const auto bytes = QByteArray::fromBase64Encoding(m.captured(1).remove(space).toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        // A tag whose data does not decode is dropped, as an unreadable picture would be.
        if (bytes && !bytes.decoded.isEmpty()) {
            // The bytes and their marker are added together, so images and markers match in number
            // and order.
            images.append(bytes.decoded);
            markers += LlamaRuntime::imageMarker() + QLatin1Char('\n');
        }
        rest = rest.mid(m.capturedLength());
        consumed = true;
    }
    if (consumed) content = markers + rest;
    return images;
}

// The parameters are taken by value because the coroutine runs on after the caller's argument may
// be gone. A missing model file throws before a run is started.
QCoro::AsyncGenerator<ChatStreamChunk> OnDeviceFllamaEndpoint::streamChat(Params params)
{
    if (!m_model.localPath || m_model.localPath->isEmpty())
        throw LocalInferenceError(
            l10nText("onDeviceModelNotDownloaded", {{QStringLiteral("modelName"), m_model.displayName}}));
    const QString path = *m_model.localPath;
    if (!QFileInfo(path).isFile())
        throw LocalInferenceError(l10nText("onDeviceModelFileMissing", {{QStringLiteral("path"), path}}));

    LlamaRuntime::Request request;
    request.modelPath = path;
    for (const ChatMessageNormalizer::Turn &turn : params.messages) {
        LlamaRuntime::Message message;
        if (turn.role == QLatin1String("system") || turn.role == QLatin1String("assistant"))
            message.role = turn.role;
        else
            message.role = QStringLiteral("user");
        // Only the pictures the front placed stand for images; a marker typed
        // into a message is plain text that must not.
        QString content = turn.content;
        content.remove(LlamaRuntime::imageMarker());
        // A blank turn is still sent, with its content unset, so the order of roles stays as it
        // was given.
        if (!content.trimmed().isEmpty()) message.content = content;
        request.messages.append(message);
    }
    if (!request.messages.isEmpty() && request.messages.last().role == QLatin1String("user") &&
        request.messages.last().content) {
        // This must come after the markers were stripped above, or the ones placed here would be
        // lost. Tags in earlier turns stay plain text.
        request.images = _takeLeadingImages(*request.messages.last().content);
    }
    request.projectorPath = params.projectorPath;
    bool needsThinkTag = false;
    const QString chatTemplate = _templateFor(path);
    // If thinking is off but the template cannot switch it off, the second branch still applies,
    // and a reply whose think block the template opens gets its tag.
    if (!params.thinking && ChatTemplateThinking::canDisableThinking(chatTemplate))
        request.chatTemplate = ChatTemplateThinking::withThinkingOff(chatTemplate);
    else if (ChatTemplateThinking::prefillsThink(chatTemplate))
        needsThinkTag = true;
    request.maxTokens = params.maxTokens;
    request.temperature = params.temperature;
    request.topP = params.topP;
    request.frequencyPenalty = params.frequencyPenalty;
    request.repeatPenalty = params.repeatPenalty;
    request.contextSize = kContextSize;
    // As many threads as the llama-server sidecar gets.
    const DeviceCapability device = co_await DeviceCapabilityService::instance().get();
    const int threads = DeviceCapabilityService::generationThreads(device.performanceCores);
    request.threads = threads > 0 ? threads : kThreads;

    LlamaRuntime &runtime = LlamaRuntime::instance();
    const quint64 runId = runtime.start(std::move(request));
    m_running = runId;
    LlamaReplyQueue queue(runId);
    // A reader that stops listening stops the generation too.
    struct StopOnLeave {
        quint64 id;
        // Set once the run's last event is read. On other ways out, such as a cancel, an exception
        // or the generator being destroyed at a yield, the destructor cancels the run.
        bool finished = false;
        ~StopOnLeave()
        {
            if (!finished) LlamaRuntime::instance().cancel(id);
        }
    } leave{runId};

    Deltas deltas(needsThinkTag);
    QString whole;
    // A cancel ends the reply at once: pieces the worker sent before it saw the
    // cancel are dropped.
    const auto cancelled = [this, runId] { return m_running != runId; };
    for (;;) {
        // Waits just when the queue is empty, because events that came in while the reader held
        // the last chunk are already there to take.
        if (queue.isEmpty()) co_await NextSignal(&queue, &LlamaReplyQueue::arrived);
        while (!queue.isEmpty()) {
            if (cancelled()) co_return;
            LlamaReplyQueue::Event event = queue.take();
            whole += event.text;
            const QString piece = deltas.next(whole, event.done);
            if (event.done) {
                // Set before the error check, so a run that ended in a failure is not cancelled on
                // top of it.
                leave.finished = true;
                if (m_running == runId) m_running.reset();
                if (!event.error.isEmpty()) {
                    clientLog(QStringLiteral("OnDeviceFllama: generation failed: ") + event.error);
                    // llama.cpp's own words, not a sentence for the user (see LocalInferenceEngine).
                    throw std::runtime_error(event.error.toStdString());
                }
                if (!piece.isEmpty()) co_yield ChatStreamChunk::content(piece);
                co_return;
            }
            if (!piece.isEmpty()) co_yield ChatStreamChunk::content(piece);
        }
    }
}
