#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class ChatStreamChunk;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

// The content text of a reply stream, read to its end; a failure of the
// stream is thrown on.
QCoro::Task<QString> contentTextOf(QCoro::AsyncGenerator<ChatStreamChunk> stream);
