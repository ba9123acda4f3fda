/*
 * Picks the image back-end from the settings and passes generation, connection tests, interrupts
 * and refreshes on to it. Before a server generates, ensureImageBackendReachable runs
 * testBackendConnection under a time limit and throws ImageGenUnreachableError if that reports a
 * problem; on-device generation skips this step. The coroutines take their settings by value, so
 * these stay valid while a call is suspended. The functions at the end look for prompts and
 * pictures in texts and messages and need no back-end.
 */
#include "services/imagegen/ImageGenerationFacade.h"

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "services/imagegen/ComfyUIService.h"
#include "services/imagegen/ImageGenerationService.h"
#include "services/imagegen/OnDeviceSdEndpoint.h"
#include "utils/ComfyUiWorkflowNames.h"
#include "utils/ImageGenUnreachableError.h"
#include "utils/ResponseParser.h"

#include <QRegularExpression>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

#include <memory>

using nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace ImageGenerationFacade
{

namespace
{

enum class ImageBackend { a1111, comfyui, onDevice };

// The one place where the provider text is read. Any value other than the two named here, an empty
// one included, means a1111.
ImageBackend backendOf(const AppSettings &settings)
{
    if (settings.imageGenProvider == u"comfyui"_s) return ImageBackend::comfyui;
    if (settings.imageGenProvider == u"onDevice"_s) return ImageBackend::onDevice;
    return ImageBackend::a1111;
}

// Keeps the kind of each value, so a whole number 20 stays 20 and does not become "20" in the
// JSON. Types not listed in the switch are sent as text.
ordered_json workflowFieldsJson(const AppSettings &settings)
{
    ordered_json list = ordered_json::array();
    for (const ComfyUiWorkflowField &field : settings.comfyUiWorkflowFields) {
        ordered_json value;
        switch (field.value.typeId()) {
        case QMetaType::Bool:
            value = field.value.toBool();
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            value = field.value.toLongLong();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            value = field.value.toDouble();
            break;
        default:
            value = field.value.toString().toStdString();
        }
        list.push_back({{"nodeId", field.nodeId.toStdString()},
                        {"classType", field.classType.toStdString()},
                        {"name", field.name.toStdString()},
                        {"value", value}});
    }
    return list;
}

QCoro::Task<GeneratedImage> _generateOnDevice(AppSettings settings, Txt2ImgParams request)
{
    const QString id = settings.selectedLocalSdCheckpointId.value_or(QString());
    // Checked first, so the endpoint is not asked without a checkpoint.
    if (id.isEmpty()) {
        throw ImageGenError(u"Bad state: No on-device SD checkpoint selected. Open Settings → Image Generation → "
                            "Browse on-device SD models and click Use on a downloaded checkpoint."_s);
    }
    const OnDeviceSdResult result = co_await OnDeviceSdEndpoint::instance().txt2img(id, request);
    GeneratedImage image;
    image.images = result.images;
    // value(0) gives empty bytes when no picture came back, where first() would need a list that
    // is not empty.
    image.imageBytes = result.images.value(0);
    // Written as JSON text, for example {"seed":42,"on_device":true}.
    image.info = QString::fromStdString(ordered_json{{"seed", result.seed}, {"on_device", true}}.dump());
    co_return image;
}

// Waits for the test at most `ms`; a late answer is dropped.
QCoro::Task<std::optional<QString>> testWithin(AppSettings settings, int ms)
{
    // Shared by the test and the timer, and whichever sets `settled` first decides the result. It
    // is held by shared pointer because the test may still be running after testWithin has
    // returned.
    struct Outcome {
        bool settled = false;
        std::optional<QString> problem;
    };
    auto outcome = std::make_shared<Outcome>();
    auto waiter = std::make_shared<ComfyUiWaitSignal>();
    // Everything is handed over as parameters, not captures: the lambda object is gone after this
    // statement, while parameters live in the coroutine's own frame until it ends.
    [](AppSettings s, std::shared_ptr<Outcome> out, std::shared_ptr<ComfyUiWaitSignal> w) -> QCoro::Task<void> {
        std::optional<QString> problem;
        try {
            problem = co_await testBackendConnection(s);
        } catch (const std::exception &e) {
            // Nobody awaits this task, so an exception has to become a problem text here or it
            // would be lost.
            problem = QString::fromUtf8(e.what());
        }
        if (out->settled) co_return;
        out->settled = true;
        out->problem = problem;
        Q_EMIT w->released();
    }(settings, outcome, waiter);
    // A test that finished without suspending has already emitted its signal, and waiting for it
    // now would only end with the time-out.
    if (!outcome->settled) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, waiter.get(), [outcome, waiter] {
            if (outcome->settled) return;
            outcome->settled = true;
            outcome->problem = u"Timed out after 8 seconds"_s;
            Q_EMIT waiter->released();
        });
        timer.start(ms);
        // Resumes on the signal from either side; `outcome` was filled in before it was emitted.
        co_await qCoro(waiter.get(), &ComfyUiWaitSignal::released);
    }
    co_return outcome->problem;
}

} // namespace

QString backendName(const AppSettings &settings)
{
    switch (backendOf(settings)) {
    case ImageBackend::comfyui:
        return u"ComfyUI"_s;
    case ImageBackend::onDevice:
        return u"On-device"_s;
    case ImageBackend::a1111:
        break;
    }
    return u"AUTOMATIC1111"_s;
}

// Tries the model chosen in the settings, then the one ComfyUIService holds as current, then the
// first in its list. The first two count as unset when they hold only spaces.
std::optional<QString> _checkpointFrom(const AppSettings &settings)
{
    const QString selected = settings.imageGenSelectedModel.value_or(QString()).trimmed();
    if (!selected.isEmpty()) return selected;
    const ComfyUIService &comfy = ComfyUIService::instance();
    const QString current = comfy.currentModel.value_or(QString()).trimmed();
    if (!current.isEmpty()) return current;
    if (!comfy.models.isEmpty()) return comfy.models.first().title;
    return std::nullopt;
}

QCoro::Task<GeneratedImage> generateImageForSettings(Txt2ImgParams request, AppSettings settings,
                                                     ProgressCallback onProgress)
{
    // Returns before the address and the relay headers are needed.
    if (backendOf(settings) == ImageBackend::onDevice) {
        GeneratedImage image = co_await _generateOnDevice(settings, request);
        co_return image;
    }
    co_await ensureImageBackendReachable(settings);
    const QString base = settings.effectiveImageGenUrl();
    const auto headers = settings.imageGenRelayHeaders();
    if (backendOf(settings) == ImageBackend::comfyui) {
        const QString key = comfyWorkflowSettingsKey(settings.comfyUiWorkflowPath, settings.comfyUiWorkflowJson);
        // True only if the controls were loaded from the very workflow now set; controls that were
        // never loaded give false.
        const bool controlsMatch = settings.comfyUiControlsLoadedFrom && *settings.comfyUiControlsLoadedFrom == key;
        GeneratedImage image = co_await ComfyUIService::instance().generateImage(
            base, request, _checkpointFrom(settings), settings.comfyUiClientId, controlsMatch, headers, onProgress,
            settings.comfyUiWorkflowSaveName, workflowFieldsJson(settings), settings.comfyUiWorkflowJson,
            settings.comfyUiWorkflowPath);
        co_return image;
    }
    GeneratedImage image =
        co_await ImageGenerationService::instance().generateImage(base, request, headers, onProgress);
    co_return image;
}

// Returning normally means that generation may go ahead; any problem leaves as an exception.
QCoro::Task<void> ensureImageBackendReachable(AppSettings settings)
{
    if (backendOf(settings) == ImageBackend::onDevice) co_return;
    const QString name = backendName(settings);
    const QString url = settings.effectiveImageGenUrl().trimmed();
    // Without an address there is nothing to test, so this fails at once instead of going through
    // the timed test.
    if (url.isEmpty()) throw ImageGenUnreachableError(name, {}, ImageGenUnreachableKind::down);
    const std::optional<QString> problem = co_await testWithin(settings, 8000);
    // A blank problem text counts as success, just like none.
    if (!problem || problem->trimmed().isEmpty()) co_return;
    // The kind is taken from the problem text where parse can read it, and is `down` otherwise.
    const auto parsed = ImageGenUnreachableError::parse(*problem);
    // Finds the name a problem text already gives: "Can't reach My Server at myhost" yields "My
    // Server", which then replaces the general back-end name. Static, so the pattern is built
    // once.
    static const QRegularExpression reach(u"can't reach (.+?) at (\\S+)"_s, QRegularExpression::CaseInsensitiveOption);
    const auto match = reach.match(*problem);
    const QString named = match.hasMatch() ? match.captured(1).trimmed() : name;
    throw ImageGenUnreachableError(named, url, parsed ? parsed->kind : ImageGenUnreachableKind::down, *problem);
}

// The result is the problem, and none means that the connection works.
QCoro::Task<std::optional<QString>> testBackendConnection(AppSettings settings)
{
    switch (backendOf(settings)) {
    case ImageBackend::onDevice:
        OnDeviceSdEndpoint::instance();
        // On-device always reports a problem here, so ensureImageBackendReachable has to return
        // before the test for that back-end, or every on-device generation would be refused.
        co_return u"On-device SD is only available on iOS / iPadOS."_s;
    case ImageBackend::comfyui: {
        const auto problem = co_await ComfyUIService::instance().testConnection(settings.effectiveImageGenUrl(),
                                                                                settings.imageGenRelayHeaders());
        co_return problem;
    }
    case ImageBackend::a1111:
        break;
    }
    const auto problem = co_await ImageGenerationService::instance().testConnection(settings.effectiveImageGenUrl(),
                                                                                    settings.imageGenRelayHeaders());
    co_return problem;
}

QCoro::Task<void> interruptBackend(AppSettings settings)
{
    // Cancelling on the device needs no address, so this comes before the address check.
    if (backendOf(settings) == ImageBackend::onDevice) {
        co_await OnDeviceSdEndpoint::instance().cancel();
        co_return;
    }
    const QString url = settings.effectiveImageGenUrl();
    // With no server set there is nothing to interrupt, and this is not treated as an error.
    if (url.isEmpty()) co_return;
    if (backendOf(settings) == ImageBackend::comfyui) {
        co_await ComfyUIService::instance().interrupt(url, settings.imageGenRelayHeaders());
    } else {
        co_await ImageGenerationService::instance().interrupt(url, settings.imageGenRelayHeaders());
    }
}

QCoro::Task<void> refreshBackendForSettings(AppSettings settings)
{
    // The on-device back-end has nothing to refresh from a server.
    if (backendOf(settings) == ImageBackend::onDevice) co_return;
    const QString url = settings.effectiveImageGenUrl();
    if (url.isEmpty()) co_return;
    if (backendOf(settings) == ImageBackend::comfyui) {
        co_await ComfyUIService::instance().refreshAll(url, settings.imageGenRelayHeaders());
    } else {
        co_await ImageGenerationService::instance().refreshAll(url, settings.imageGenRelayHeaders());
    }
}

// The answer has priority, and the reasoning is searched only when the answer holds no prompt. If
// neither has one, the answer's result is returned with its cleaned text.
ImagePromptResult extractImagePromptFromAssistant(const QString &answer, const QString &reasoning)
{
    const ImagePromptResult first = extractImagePrompt(answer);
    if (first.imagePrompt && !first.imagePrompt->isEmpty()) return first;
    if (reasoning.trimmed().isEmpty()) return first;
    const ImagePromptResult fromReasoning = extractImagePrompt(reasoning.trimmed());
    if (fromReasoning.imagePrompt && !fromReasoning.imagePrompt->isEmpty()) {
        // Only the prompt comes from the reasoning; the cleaned text stays that of the answer, so
        // no reasoning gets into it.
        return ImagePromptResult{.cleanedText = first.cleanedText, .imagePrompt = fromReasoning.imagePrompt};
    }
    return first;
}

// Looks at the message itself and at its direct alternatives, one level deep.
bool messageTreeHasGeneratedImages(const ChatMessage &message)
{
    if (!message.allGeneratedImagePaths().isEmpty()) return true;
    if (!message.alternatives) return false;
    for (const ChatMessage &alternative : *message.alternatives) {
        if (!alternative.allGeneratedImagePaths().isEmpty()) return true;
    }
    return false;
}

// Stops at the first message with a picture; an empty list gives false.
bool messagesHaveGeneratedImages(const QList<ChatMessage> &messages)
{
    for (const ChatMessage &message : messages) {
        if (messageTreeHasGeneratedImages(message)) return true;
    }
    return false;
}

} // namespace ImageGenerationFacade
