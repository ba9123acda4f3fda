/*
 * Turns a chat's history and settings into one reply from the GGUF, MLX or streamed engine.
 * streamChat looks up the model, checks it against the chosen provider and the images, builds the
 * turns, creates the engine's endpoint and relays its chunks through a repetition guard. Images
 * travel as temporary files to MLX and as tags at the head of the last user turn to the GGUF
 * engine. The newest endpoint of each engine is kept in a member, which is how cancelActive and
 * unloadAll reach a reply from outside it.
 */
#include "services/ondevice/engine/OnDeviceLLMService.h"

#include "l10n/L10nText.h"
#include "models/ChatStreamChunk.h"
#include "models/ProviderKind.h"
#include "services/composer/OnDeviceAttachments.h"
#include "services/http/ClientLog.h"
#include "services/ondevice/engine/LlamaRuntime.h"
#include "services/ondevice/engine/LocalInferenceError.h"
#include "services/ondevice/engine/OnDeviceFllamaEndpoint.h"
#include "services/ondevice/engine/OnDeviceMlxEndpoint.h"
#include "services/ondevice/engine/OnDeviceMoeStreamEndpoint.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/storage/AppPaths.h"
#include "utils/StreamRepetitionGuard.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotimer.h>

namespace
{

// Deletes the image files written for one MLX reply when the reply is over.
struct OnDeviceImageFiles {
    // Removal sits in the destructor, so the files also go when the reply throws or its generator
    // is dropped halfway.
    QStringList paths;
    ~OnDeviceImageFiles()
    {
        for (const QString &p : paths)
            QFile::remove(p);
    }
};

// Whether `path` (resolved, links followed) lies inside one of the
// application's own folders.
bool insideAppFolders(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    // The canonical path is empty when the file does not exist, so a missing file counts as
    // outside.
    if (real.isEmpty()) return false;
    for (const QString &dir :
         {AppPaths::documentsDir(), AppPaths::dataDir(), AppPaths::cacheDir(), AppPaths::supportDir()}) {
        const QString root = QFileInfo(dir).canonicalFilePath();
        // The added slash keeps sibling folders out: with a root of /home/a/data,
        // /home/a/data/x.png passes and /home/a/data2/x.png does not.
        if (!root.isEmpty() && real.startsWith(root + QLatin1Char('/'))) return true;
    }
    return false;
}

} // namespace

OnDeviceLLMService &OnDeviceLLMService::instance()
{
    static OnDeviceLLMService service;
    return service;
}

std::optional<OnDeviceModel> OnDeviceLLMService::specForSettings(const AppSettings &settings)
{
    return specForModelId(settings.selectedLocalModelId);
}

std::optional<OnDeviceModel> OnDeviceLLMService::specForModelId(const std::optional<QString> &localModelId)
{
    if (!localModelId || localModelId->isEmpty()) return std::nullopt;
    return OnDeviceModelFiles::byId(*localModelId);
}

QCoro::Task<bool> OnDeviceLLMService::isReady(AppSettings settings)
{
    if (!specForSettings(settings)) co_return false;
    co_await LocalModelDownloadService::instance().init();
    // Looked up a second time because init may suspend; `ready` and `localPath` are then those
    // that hold after it. The first lookup just saves the wait when no known model is selected.
    const std::optional<OnDeviceModel> model = specForSettings(settings);
    co_return model && model->ready && model->localPath && !model->localPath->isEmpty();
}

// With a history of user "Hi", assistant "Hello", user "Why?" and the message "Why?", the turns
// are the system text if there is one, then "Hi", "Hello" and "Why?" once.
QList<ChatMessageNormalizer::Turn> OnDeviceLLMService::buildMessages(const QList<ChatMessage> &history,
                                                                     const std::optional<QString> &systemPrompt,
                                                                     const QString &userMessage,
                                                                     const std::optional<QString> &memoryContext)
{
    const int budget = OnDeviceAttachments::attachmentCharBudget();
    QList<ChatMessageNormalizer::Turn> messages;
    QString system = systemPrompt.value_or(QString()).trimmed();
    const QString memory = memoryContext.value_or(QString()).trimmed();
    // A blank line parts the system text from the memory; if just one of them is present it stands
    // alone, and if both are blank there is no system turn.
    if (!memory.isEmpty()) system += (system.isEmpty() ? QString() : QStringLiteral("\n\n")) + memory;
    if (!system.isEmpty()) messages.append({system, QStringLiteral("system")});
    QList<ChatMessage> past = history;
    // A user message at the end of the history is taken to be the current one, which `userMessage`
    // adds again below.
    if (!past.isEmpty() && past.last().role == QLatin1String("user")) past.removeLast();
    for (const ChatMessage &m : past) {
        // System messages in the history are skipped because the system turn is built above from
        // the arguments. Messages whose id starts with "temp_" are left out too.
        if (m.id.startsWith(QLatin1String("temp_")) || m.role == QLatin1String("system")) continue;
        messages.append({OnDeviceAttachments::withFileText(m.content, m.fileAttachments, budget), m.role});
    }
    messages.append({userMessage, QStringLiteral("user")});
    return ChatMessageNormalizer::strictTurnOrder(messages);
}

// Gives a data URL back as it is and labels bare base64 as JPEG. Web addresses and file URLs yield
// nothing, since the colon in them is outside the base64 alphabet.
std::optional<QString> OnDeviceLLMService::_normalizeDataUrl(const QString &text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("data:image/"))) return t;
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/=\\s]+$"));
    // A short word like "hello" fits the base64 alphabet as well, so text of 64 characters or
    // fewer is not taken for a picture.
    if (t.size() > 64 && base64.match(t).hasMatch())
        return QStringLiteral("data:image/jpeg;base64,") + QString(t).remove(QRegularExpression(QStringLiteral("\\s")));
    return std::nullopt;
}

// The tags go before the text because the GGUF endpoint takes out leading tags and leaves later
// ones as text. Without a usable image, or when the last turn is not the user's, the turns come
// back unchanged.
QList<ChatMessageNormalizer::Turn>
OnDeviceLLMService::_embedImagesInLastUserMessage(QList<ChatMessageNormalizer::Turn> messages,
                                                  const QStringList &imageUrls)
{
    if (messages.isEmpty() || messages.last().role != QLatin1String("user")) return messages;
    QString tags;
    for (const QString &url : imageUrls) {
        if (const std::optional<QString> data = _normalizeDataUrl(url))
            tags += QStringLiteral("<img src=\"") + *data + QStringLiteral("\">\n");
    }
    if (tags.isEmpty()) return messages;
    const QString original = messages.last().content.trimmed();
    QString content = tags.trimmed();
    if (!original.isEmpty()) content += QStringLiteral("\n\n") + original;
    messages.last() = {content, QStringLiteral("user")};
    return messages;
}

std::optional<QByteArray> OnDeviceLLMService::_decodeImageBytes(const QString &text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("data:image/"))) {
        const qsizetype comma = t.indexOf(QLatin1Char(','));
        if (comma < 0) return std::nullopt;
        // Strict decoding gives nothing on a bad character, where the lenient form would skip it
        // and return damaged bytes.
        const auto decoded =
            QByteArray::fromBase64Encoding(t.mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        return *decoded;
    }
    if (t.startsWith(QLatin1Char('/')) || t.startsWith(QLatin1String("file://"))) {
        // Only pictures the application itself keeps; a path from elsewhere
        // (a message, a shared chat) could name any file of the user.
        const QString path = t.startsWith(QLatin1String("file://")) ? QUrl(t).toLocalFile() : t;
        if (!insideAppFolders(path)) return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(QString(t).remove(QRegularExpression(QStringLiteral("\\s"))).toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// Pictures that cannot be decoded or written are skipped, so the list may be shorter than the
// input. The caller owns the files and has to delete them.
QStringList OnDeviceLLMService::_materializeImagePaths(const QStringList &imageUrls)
{
    QStringList paths;
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch() * 1000;
    int n = 0;
    for (const QString &url : imageUrls) {
        const std::optional<QByteArray> bytes = _decodeImageBytes(url);
        if (!bytes || bytes->isEmpty()) continue;
        const QString lower = url.toLower();
        // Stays "jpg" for input that names none of the three types below, such as bare base64.
        QString type = QStringLiteral("jpg");
        if (lower.contains(QLatin1String("image/png")))
            type = QStringLiteral("png");
        else if (lower.contains(QLatin1String("image/webp")))
            type = QStringLiteral("webp");
        else if (lower.contains(QLatin1String("image/gif")))
            type = QStringLiteral("gif");
        // The time stamp is shared by the whole call and the counter tells its pictures apart: the
        // first ends in _0, the next in _1.
        const QString path =
            QDir::temp().filePath(QStringLiteral("on_device_img_%1_%2.%3").arg(stamp).arg(n++).arg(type));
        QFile file(path);
        // A short write counts as a failure, and the partial file is removed so that it neither
        // reaches the engine nor stays behind.
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size()) {
            file.remove();
            continue;
        }
        // `file` is closed at the end of this pass, which flushes its data before the path is
        // used.
        paths.append(path);
    }
    return paths;
}

// Asks all three engines, since a reply from one may still run after a newer one was started on
// another. The endpoints stay in place; unloadAll is what lets go of them.
void OnDeviceLLMService::cancelActive()
{
    if (m_fllama) m_fllama->cancel();
    if (m_mlx) m_mlx->cancel();
    if (m_moe) m_moe->cancel();
}

QCoro::Task<void> OnDeviceLLMService::unloadAll()
{
    if (m_fllama) m_fllama->cancel();
    // A reply still being read holds its own pointer to the endpoint, so letting go here does not
    // destroy it under that reply.
    m_fllama.reset();
    co_await LlamaRuntime::instance().unload();
    // The member is emptied before the wait below. A reply that starts meanwhile can store a new
    // endpoint there without this call dropping it afterwards.
    if (std::shared_ptr<OnDeviceMoeStreamEndpoint> moe = std::exchange(m_moe, nullptr)) {
        moe->cancel();
        // A failed unload is swallowed here so that the MLX model further down still gets its
        // turn.
        try {
            co_await moe->unload();
        } catch (const std::exception &) {
        }
    }
    if (std::shared_ptr<OnDeviceMlxEndpoint> mlx = std::exchange(m_mlx, nullptr)) {
        try {
            co_await mlx->unload();
        } catch (const std::exception &) {
        }
    }
}

QCoro::Task<void> OnDeviceLLMService::prepareForModelSwitch()
{
    // Needed besides unloadAll, which does not itself call cancel on the MLX endpoint.
    cancelActive();
    co_await unloadAll();
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
}

// Arguments are taken by value because they must outlive the suspensions below. The checks run
// when the reader starts the stream, so their errors reach it there and not at the call.
QCoro::AsyncGenerator<ChatStreamChunk>
OnDeviceLLMService::streamChat(QList<ChatMessage> history, OnDeviceChatSettings chat,
                               std::optional<QString> systemPrompt, QString userMessage,
                               std::optional<QStringList> imageUrls, std::optional<QString> memoryContext)
{
    co_await LocalModelDownloadService::instance().init();
    const std::optional<OnDeviceModel> model = specForModelId(chat.localModelId);
    if (!model) throw LocalInferenceError(l10nText("onDeviceNoModelSelected"));
    const ChatCompletionSettings &settings = chat.generation;
    QList<ChatMessageNormalizer::Turn> messages = buildMessages(history, systemPrompt, userMessage, memoryContext);
    // Values that make no sense as limits fall back: 0 or -1 tokens become 2048, and a repeat
    // penalty of 0 becomes 1.1.
    const int maxTokens = settings.maxTokens >= 1 ? settings.maxTokens : 2048;
    const double repeatPenalty = settings.repeatPenalty > 0 ? settings.repeatPenalty : 1.1;
    const QVariantMap named{{QStringLiteral("modelName"), model->displayName}};
    const bool mlxSelected = chat.kind == ProviderKind::onDeviceMlx;
    // With MLX selected, any other engine is refused here, the streamed one included, so the
    // moeStream branch below is reached only under another provider kind.
    if (mlxSelected && model->engine != QLatin1String("mlx"))
        throw LocalInferenceError(l10nText("onDeviceEngineMlxButGguf", named));
    if (!mlxSelected && model->engine == QLatin1String("mlx"))
        throw LocalInferenceError(l10nText("onDeviceEngineGgufButMlx", named));
    const bool hasImages = imageUrls && !imageUrls->isEmpty();
    if (hasImages && !model->supportsVision) throw LocalInferenceError(l10nText("onDeviceNoImageSupport", named));

    // The endpoint lives as long as its reply, even when a newer reply replaces it
    // here; the image files go when the reply is over.
    std::shared_ptr<LLMEndpoint> endpoint;
    OnDeviceImageFiles imageFiles;
    // Locals are destroyed in reverse order. Declared here, the generators go before the image
    // files they may read and before the endpoint whose member function they run; keep this order.
    std::optional<QCoro::AsyncGenerator<ChatStreamChunk>> stream;
    if (model->engine == QLatin1String("moeStream")) {
        clientLog(QStringLiteral("🧠 OnDeviceLLM streamChat: engine=moeStream model=%1 messages=%2 maxTokens=%3")
                      .arg(model->id)
                      .arg(messages.size())
                      .arg(maxTokens));
        m_moe = std::make_shared<OnDeviceMoeStreamEndpoint>(*model);
        endpoint = m_moe;
        stream.emplace(m_moe->streamChat(maxTokens, messages, settings.temperature, settings.topP));
    } else if (mlxSelected) {
        if (hasImages) imageFiles.paths = _materializeImagePaths(*imageUrls);
        clientLog(QStringLiteral("🧠 OnDeviceLLM streamChat: engine=mlx model=%1 messages=%2 maxTokens=%3 images=%4 "
                                 "temperature=%5 topP=%6")
                      .arg(model->id)
                      .arg(messages.size())
                      .arg(maxTokens)
                      .arg(imageFiles.paths.size())
                      .arg(settings.temperature)
                      .arg(settings.topP));
        m_mlx = std::make_shared<OnDeviceMlxEndpoint>(*model);
        endpoint = m_mlx;
        std::optional<QStringList> paths;
        if (hasImages) paths = imageFiles.paths;
        stream.emplace(
            m_mlx->streamChat(paths, maxTokens, messages, repeatPenalty, settings.temperature, settings.topP));
    } else {
        std::optional<QString> projector;
        if (hasImages || model->supportsVision) {
            QString failure;
            try {
                projector = co_await OnDeviceModelFiles::ensureProjector(*model);
            } catch (const std::exception &error) {
                // The text is kept instead of thrown at once, because a missing projector matters
                // only if this turn has images.
                failure = QString::fromStdString(error.what());
            }
            if (!projector && failure.isEmpty()) failure = l10nText("onDeviceProjectorNoFile");
            // Without images the reply goes on without the projector.
            if (!projector && hasImages)
                throw LocalInferenceError(
                    l10nText("onDeviceProjectorMissing",
                             {{QStringLiteral("modelName"), model->displayName}, {QStringLiteral("error"), failure}}));
        }
        // Done after the projector check, so the turns get picture tags only when there is a
        // projector to read them with.
        if (hasImages) messages = _embedImagesInLastUserMessage(messages, *imageUrls);
        clientLog(
            QStringLiteral("🧠 OnDeviceLLM streamChat: engine=fllama model=%1 messages=%2 maxTokens=%3 images=%4 "
                           "projector=%5 ctx=%6 contextWindow=%7")
                .arg(model->id)
                .arg(messages.size())
                .arg(maxTokens)
                .arg(hasImages ? imageUrls->size() : 0)
                .arg(projector.has_value())
                .arg(OnDeviceFllamaEndpoint::kContextSize)
                .arg(settings.contextWindow));
        m_fllama = std::make_shared<OnDeviceFllamaEndpoint>(*model);
        OnDeviceFllamaEndpoint::Params params;
        params.maxTokens = maxTokens;
        params.messages = messages;
        params.projectorPath = projector;
        // Any value but "off" leaves thinking on, an empty one included.
        params.thinking = settings.reasoning != QLatin1String("off");
        params.frequencyPenalty = settings.frequencyPenalty;
        params.repeatPenalty = repeatPenalty;
        params.temperature = settings.temperature;
        params.topP = settings.topP;
        endpoint = m_fllama;
        stream.emplace(m_fllama->streamChat(params));
    }

    // The guard takes over the generator. Its callback may hold `this` because the one instance
    // lives in a static.
    QCoro::AsyncGenerator<ChatStreamChunk> guarded =
        _guardAgainstRepetition(std::move(*stream), [this] { cancelActive(); });
    // Both the first step and the increments have to be awaited, which a plain range-based for
    // does not do. An exception from the engine passes through here to the reader.
    auto it = co_await guarded.begin();
    while (it != guarded.end()) {
        co_yield *it;
        co_await ++it;
    }
}

// Passes the chunks on while collecting their answer text, and ends the stream once the guard
// reports a loop in it. The reader sees a normal end, not an error.
QCoro::AsyncGenerator<ChatStreamChunk>
OnDeviceLLMService::_guardAgainstRepetition(QCoro::AsyncGenerator<ChatStreamChunk> stream, std::function<void()> onLoop)
{
    StreamRepetitionGuard guard;
    QString text;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        ChatStreamChunk chunk = *it;
        // Reasoning is passed on but not checked, as only the "content" text is collected.
        const QString piece = chunk.text("content");
        // Sent before the check, so the piece that completes a loop still reaches the reader.
        co_yield chunk;
        if (!piece.isEmpty()) {
            text += piece;
            // The guard is given the whole answer so far, not the piece, and is first asked at 10
            // characters: 9 are not checked.
            if (text.size() >= 10 && guard.update(text)) {
                // Stops the engine before the stream ends, so it does not go on generating text
                // that nobody reads.
                if (onLoop) onLoop();
                co_return;
            }
        }
        co_await ++it;
    }
}
