#pragma once

#include "services/ondevice/engine/LLMEndpoint.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "utils/ChatMessageNormalizer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class ChatStreamChunk;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

// One GGUF chat reply from llama.cpp inside the application's process.
class OnDeviceFllamaEndpoint : public LLMEndpoint
{
public:
    struct Params {
        int maxTokens = 2048;
        QList<ChatMessageNormalizer::Turn> messages;
        std::optional<QString> projectorPath;
        bool thinking = true;
        double frequencyPenalty = 0;
        double repeatPenalty = 1.1;
        double temperature = 0.8;
        double topP = 0.9;
    };

    // Turns the reply's whole text so far into the next piece to send. When the
    // template opens the think block itself, the reply gets its opening tag
    // unless it writes one; until that is clear nothing is sent.
    class Deltas
    {
    public:
        explicit Deltas(bool needsThinkTag) : m_decided(!needsThinkTag) {}
        QString next(const QString &whole, bool done);

    private:
        bool m_decided;
        qsizetype m_sent = 0;
    };

    static constexpr int kContextSize = 8192;
    // Threads when the machine's performance cores are unknown.
    static constexpr int kThreads = 2;

    explicit OnDeviceFllamaEndpoint(OnDeviceModel model);
    ~OnDeviceFllamaEndpoint() override;

    QString id() const override;
    void cancel() override;

    QCoro::AsyncGenerator<ChatStreamChunk> streamChat(Params params);

    // Takes the picture tags (`<img src="data:image/...">`) that lead a user
    // message out of it: their decoded bytes, in order, with a runtime image
    // marker left where each stood. Tags later in the text stay text.
    static QList<QByteArray> _takeLeadingImages(QString &content);

    // How many model files had their template read (each is read once).
    static int templateReadsForTesting();
    // Stands in `chatTemplate` for the template stored in the file at `path`.
    static void setTemplateForTesting(const QString &path, const QString &chatTemplate);

private:
    static QString _templateFor(const QString &path);

    OnDeviceModel m_model;
    std::optional<quint64> m_running;
};
