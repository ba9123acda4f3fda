#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <optional>

#include <qcoro/qcorotask.h>

class QThread;
class LlamaWorker;

// llama.cpp inside the application's process. One model stays loaded between
// replies (a reply for another file loads that one); generation runs on a worker
// thread of its own and reports each new piece of text back to the event loop in
// order. Keeps llama.h out of every header.
class LlamaRuntime : public QObject
{
    Q_OBJECT
public:
    struct Message {
        QString role; // "system", "user" or "assistant"
        std::optional<QString> content;
    };
    struct Request {
        QString modelPath;
        std::optional<QString> projectorPath;
        QList<Message> messages;
        // Encoded pictures (PNG, JPEG, ...) read through the vision projector;
        // the message texts hold imageMarker() once per picture, in order.
        QList<QByteArray> images;
        std::optional<QString> chatTemplate; // none: the model file's own template
        int maxTokens = 2048;
        double temperature = 0.8;
        // Candidates kept before top-p; none: 40, as llama-server keeps; 0 or
        // below: the whole vocabulary.
        std::optional<int> topK;
        double topP = 0.9;
        double frequencyPenalty = 0;
        double repeatPenalty = 1.1;
        int contextSize = 8192;
        int threads = 2;
        quint32 seed = 0xFFFFFFFF; // random
    };

    static LlamaRuntime &instance();
    ~LlamaRuntime() override;

    // Queues a generation and returns its id at once; `piece` reports its text in
    // order and `finished` ends it exactly once (with an error text on failure).
    quint64 start(Request request);
    // Stops that generation within one token; a finished or unknown id is ignored.
    void cancel(quint64 id);
    // Frees the loaded model once the running generation (if any) has stopped.
    QCoro::Task<void> unload();
    bool isLoaded() const { return m_loaded.load(); }

    // The chat template stored in a GGUF file; empty when there is none or the
    // file cannot be read.
    static QString readChatTemplate(const QString &path);
    // Where a picture of Request::images stands in a message text.
    static QString imageMarker();
    // The chat as a Jinja chat template writes it, ending in the reply's opening;
    // none when the template is no Jinja or cannot be run.
    static std::optional<QString> renderChatTemplate(const QString &chatTemplate, const QList<Message> &messages,
                                                     const QString &bosToken, const QString &eosToken);
    // The prompt text of the latest generation, as the model read it.
    QString lastPromptForTesting() const;

Q_SIGNALS:
    void piece(quint64 id, QString text);
    void finished(quint64 id, QString error);
    void unloaded(quint64 ticket);

private:
    LlamaRuntime();
    friend class LlamaWorker;

    QThread *m_thread = nullptr;
    LlamaWorker *m_worker = nullptr;
    quint64 m_nextId = 0;
    quint64 m_nextUnload = 0;
    bool isCancelled(quint64 id) const;

    mutable QMutex m_cancelLock;
    QSet<quint64> m_cancelled;
    // Every generation with an id up to this one stops at its next token.
    quint64 m_cancelledUpTo = 0;
    std::atomic<bool> m_loaded{false};
    mutable QMutex m_promptLock;
    QString m_lastPrompt;
};
