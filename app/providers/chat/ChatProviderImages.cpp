// The images of the last turn: compressing them and sending the turn again
// after the server's generation process was killed while reading them.
#include "l10n/L10nText.h"
#include "providers/chat/ChatProvider.h"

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
    return (terminated(m_open.ownError()) || terminated(m_open.ownErrorDetail())) &&
           m_errors.largeUserImageBytes().has_value();
}

QCoro::Task<> ChatProvider::compressLastImagesAndResend(AppSettings settings, SettingsProvider *settingsProvider,
                                                        ModelLoadPresenter *context)
{
    if (!m_open.conversation() || m_open.messages().isEmpty() || !canStartSend()) co_return;
    std::optional<ChatMessage> last;
    for (qsizetype i = m_open.messages().size() - 1; i >= 0 && !last; --i) {
        if (m_open.messages()[i].role == QLatin1String("user")) last = m_open.messages()[i];
    }
    if (!last || !last->imageUrls || last->imageUrls->isEmpty()) co_return;

    const std::weak_ptr<int> alive = m_lifeToken;
    const QString conversationId = m_open.conversation()->id;
    m_open.setSendingMessage(true);
    m_open.setSendingConversationId(conversationId);
    m_open.setError(std::nullopt);
    m_open.setErrorDetail(std::nullopt);
    m_open.setStreamingStatus(QStringLiteral("Compressing image…"));
    m_open.setOwnProgress(std::nullopt);
    m_open.notifyListeners();

    // Decoding and encoding run here, on the event loop; the status shows why it waits.
    const std::optional<QStringList> compressed = compressedForResend(*last->imageUrls);
    ChatMessage updated = *last;
    std::exception_ptr failure;
    if (compressed) {
        updated.imageUrls = compressed;
        try {
            co_await m_open.storeUpdateMessage(updated, conversationId);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) co_return;
    }
    const bool stillOpen = m_open.conversation() && m_open.conversation()->id == conversationId;
    // The turn itself runs as a replay of the stored message, which owns the
    // sending state from here on.
    m_open.setSendingMessage(false);
    if (m_open.sendingConversationId() == conversationId) m_open.setSendingConversationId(std::nullopt);
    m_open.setStreamingStatus(std::nullopt);
    if (!compressed) {
        m_open.setError(l10nText("imageCompressFailed"));
        m_open.notifyListeners();
        co_return;
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            m_open.setError(QStringLiteral("Failed to resend: ") + QString::fromUtf8(e.what()));
        }
        m_open.notifyListeners();
        co_return;
    }
    if (!stillOpen) {
        m_open.notifyListeners();
        co_return;
    }
    for (ChatMessage &m : m_open.messages()) {
        if (m.id == updated.id) m = updated;
    }
    qInfo().noquote() << QStringLiteral("ChatProvider: resending with %1 compressed image(s)").arg(compressed->size());
    m_resendingImages = true;
    co_await _sendMessageImpl(updated.content, std::move(settings), updated.fileAttachments, updated.imageUrls,
                              settingsProvider, context, updated);
    if (!alive.expired()) m_resendingImages = false;
}
