// The images of the last turn: compressing them and sending the turn again
// after the server's generation process was killed while reading them.
#include "l10n/L10nText.h"
#include "providers/ChatProvider.h"

#include "services/composer/ChatImageCompress.h"
#include "services/composer/ChatImagePayload.h"
#include "utils/HostInferenceError.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace
{

qint64 totalDecodedImageBytes(const QStringList &urls)
{
    qint64 total = 0;
    for (const QString &url : urls)
        total += ChatImagePayload::decodedBytes(url);
    return total;
}

// The first pass at its defaults; a second, harder one when the first did
// nothing or left the images large.
std::optional<QStringList> compressedForResend(const QStringList &images)
{
    std::optional<QStringList> out = ChatImageCompress::compressUrls(images);
    if (!out || totalDecodedImageBytes(*out) >= ChatImagePayload::kLargeImageBytes) {
        if (std::optional<QStringList> harder = ChatImageCompress::compressUrls(out.value_or(images), 768, 50)) {
            out = harder;
        }
    }
    return out;
}

} // namespace

bool ChatProvider::canCompressAndResendImages() const
{
    const auto terminated = [](const std::optional<QString> &text) {
        return text && HostInferenceError::isTerminated(nlohmann::ordered_json(text->toStdString()));
    };
    return (terminated(_error) || terminated(_errorDetail)) && latestLargeUserImageBytes().has_value();
}

QCoro::Task<> ChatProvider::compressLastImagesAndResend(AppSettings settings, SettingsProvider *settingsProvider,
                                                        QObject *context)
{
    if (!_currentConversation || _currentMessages.isEmpty() || !canStartSend()) co_return;
    std::optional<ChatMessage> last;
    for (qsizetype i = _currentMessages.size() - 1; i >= 0 && !last; --i) {
        if (_currentMessages[i].role == QLatin1String("user")) last = _currentMessages[i];
    }
    if (!last || !last->imageUrls || last->imageUrls->isEmpty()) co_return;

    const std::weak_ptr<int> alive = m_lifeToken;
    const QString conversationId = _currentConversation->id;
    _isSendingMessage = true;
    _sendingConversationId = conversationId;
    _error.reset();
    _errorDetail.reset();
    _setStreamingStatus(QStringLiteral("Compressing image…"));
    _streamingProgress.reset();
    notifyListeners();

    // Decoding and encoding run here, on the event loop; the status shows why it waits.
    const std::optional<QStringList> compressed = compressedForResend(*last->imageUrls);
    ChatMessage updated = *last;
    std::exception_ptr failure;
    if (compressed) {
        updated.imageUrls = compressed;
        try {
            co_await storeUpdateMessage(updated, conversationId);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) co_return;
    }
    const bool stillOpen = _currentConversation && _currentConversation->id == conversationId;
    // The turn itself runs as a replay of the stored message, which owns the
    // sending state from here on.
    _isSendingMessage = false;
    if (_sendingConversationId == conversationId) _sendingConversationId.reset();
    _setStreamingStatus(std::nullopt);
    if (!compressed) {
        _error = l10nText("imageCompressFailed");
        notifyListeners();
        co_return;
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            _error = QStringLiteral("Failed to resend: ") + QString::fromUtf8(e.what());
        }
        notifyListeners();
        co_return;
    }
    if (!stillOpen) {
        notifyListeners();
        co_return;
    }
    for (ChatMessage &m : _currentMessages) {
        if (m.id == updated.id) m = updated;
    }
    qInfo().noquote() << QStringLiteral("ChatProvider: resending with %1 compressed image(s)").arg(compressed->size());
    m_resendingImages = true;
    co_await _sendMessageImpl(updated.content, std::move(settings), updated.fileAttachments, updated.imageUrls,
                              settingsProvider, context, updated);
    if (!alive.expired()) m_resendingImages = false;
}
