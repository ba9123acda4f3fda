#include "support/ChunkText.h"

#include "models/ChatStreamChunk.h"

#include <qcoro/qcoroasyncgenerator.h>

QCoro::Task<QString> contentTextOf(QCoro::AsyncGenerator<ChatStreamChunk> stream)
{
    QString text;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        text += (*it).text("content");
        co_await ++it;
    }
    co_return text;
}
