#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

class ChatStreamChunk;
struct HttpResponse;

// One complete model answer for one system text and one user text, without a
// chat and without streaming to the screen: the requests behind the chat
// engine's one-shot completion, the news briefing and the shortcuts.
namespace OneShotRequests
{

// A failure whose text callers show as it is.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The whole exchange of a cloud one-shot request, answer included.
inline constexpr int kCloudTimeoutMs = 300000;

// One non-streamed chat-completions request to the provider with the
// settings' temperature and token limit. Throws Failure (no endpoint, no
// model, a status other than 200, no usable text) or HttpError.
QCoro::Task<QString> cloud(CloudApiProvider provider, AppSettings settings, QString systemText, QString userText);
// The system model's streamed answer to the system text, a blank line and the
// user text, joined (possibly empty).
QCoro::Task<QString> apple(AppSettings settings, QString systemText, QString userText);

// A streamed answer's text, joined; an error chunk fails with its own sentence (Failure).
QCoro::Task<QString> joinedText(QCoro::AsyncGenerator<ChatStreamChunk> stream);

// The answer text of a decoded chat-completions reply, trimmed, or none.
std::optional<QString> textFromCompletion(const nlohmann::ordered_json &reply);
// A reply body as text: its declared charset; JSON without one is UTF-8,
// anything else without one Latin-1 (the HTTP default).
QString replyText(const HttpResponse &response);

} // namespace OneShotRequests
