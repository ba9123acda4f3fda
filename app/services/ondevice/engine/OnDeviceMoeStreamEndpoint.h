#pragma once

#include "services/ondevice/engine/LLMEndpoint.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "utils/ChatMessageNormalizer.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class ChatStreamChunk;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

// The mixture-of-experts model whose experts a native engine streams from flash.
// That engine exists only on phones and tablets: on this desktop build every
// load fails at the platform check, before any channel is used.
class OnDeviceMoeStreamEndpoint : public LLMEndpoint
{
public:
    static inline const QString kChannel = QStringLiteral("parvel/moe_stream");
    static inline const QString kStreamChannel = QStringLiteral("parvel/moe_stream/stream");

    explicit OnDeviceMoeStreamEndpoint(OnDeviceModel model);

    QString id() const override;
    void cancel() override;

    QCoro::Task<void> load();
    QCoro::Task<void> unload();
    QCoro::AsyncGenerator<ChatStreamChunk> streamChat(int maxTokens, QList<ChatMessageNormalizer::Turn> messages,
                                                      double temperature, double topP);

    static QString _toChatMl(const QList<ChatMessageNormalizer::Turn> &messages);

private:
    OnDeviceModel m_model;
};
