// The send entry point.
#include "providers/ChatProvider.h"

#include "providers/SettingsProvider.h"

#include <QDebug>

QCoro::Task<> ChatProvider::sendMessage(QString text, AppSettings settings, SettingsProvider *settingsProvider,
                                        QObject *context, std::optional<QList<FileAttachment>> fileAttachments,
                                        std::optional<QStringList> imageUrls)
{
    co_await _sendMessageImpl(std::move(text), std::move(settings), std::move(fileAttachments), std::move(imageUrls),
                              settingsProvider, context);
}

QCoro::Task<> ChatProvider::_sendMessageImpl(QString text, AppSettings settings,
                                             std::optional<QList<FileAttachment>> fileAttachments,
                                             std::optional<QStringList> imageUrls, SettingsProvider *settingsProvider,
                                             QObject *context, std::optional<ChatMessage> replay)
{
    // FIXME: the send pipeline (storing the turn, routing it, streaming the
    // reply) replaces this body. Until it exists a request is only recorded and
    // announced; nothing is stored and no reply is made up.
    ChatSendRequest request{.text = std::move(text),
                            .settings = std::move(settings),
                            .fileAttachments = std::move(fileAttachments),
                            .imageUrls = std::move(imageUrls),
                            .settingsProvider = settingsProvider,
                            .context = context,
                            .replay = std::move(replay),
                            .conversationId =
                                _currentConversation ? std::optional<QString>(_currentConversation->id) : std::nullopt};
    const QString replayId = request.replay ? request.replay->id : QString();
    qInfo().noquote() << QStringLiteral("📨 ChatProvider: send requested") +
                             (replayId.isEmpty() ? QString() : QStringLiteral(" (replay of %1)").arg(replayId));
    m_lastSendRequest = std::move(request);
    Q_EMIT sendRequested(replayId);
    co_return;
}
