/*
 * Passes the pieces of the registered backend on to the caller until a cancel.
 */
#include "services/ondevice/LocalInferenceEngine.h"

#include <qcoro/qcoroasyncgenerator.h>

LocalInferenceEngine &LocalInferenceEngine::instance()
{
    static LocalInferenceEngine engine;
    return engine;
}

QCoro::AsyncGenerator<QString> LocalInferenceEngine::streamChat(Request request)
{
    if (!m_backend) throw LocalInferenceError(kUnavailableMessage);
    // The count at the start identifies this reply's period. It is compared on both sides of the
    // yield, as a cancel may come while the caller holds a piece.
    const quint64 generation = m_cancelGeneration;
    QCoro::AsyncGenerator<QString> inner = m_backend(std::move(request));
    auto it = co_await inner.begin();
    while (it != inner.end()) {
        if (generation != m_cancelGeneration) co_return;
        QString piece = *it;
        co_yield piece;
        if (generation != m_cancelGeneration) co_return;
        co_await ++it;
    }
}
