#pragma once

#include "services/channels/EventChannel.h"
#include "services/channels/MethodChannel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

// The failure of the MLX package: its text, and whether the chat template
// engine raised it (then its own message is what the user sees).
class MlxPackageError : public std::runtime_error
{
public:
    explicit MlxPackageError(const QString &message, bool fromTemplate = false)
        : std::runtime_error(message.toStdString()), m_message(message), m_fromTemplate(fromTemplate)
    {
    }
    const QString &message() const { return m_message; }
    bool fromTemplate() const { return m_fromTemplate; }

private:
    QString m_message;
    bool m_fromTemplate;
};

// What a generation hands the package.
struct MlxInput {
    // Role and content of each kept message; used unless `prompt` is set.
    QList<std::pair<QString, QString>> messages;
    std::optional<QString> prompt;
    QStringList imagePaths;
};

struct MlxParameters {
    int maxTokens = 1024;
    float temperature = 0.7f;
    float topP = 0.95f;
    float repetitionPenalty = 1.1f;
    int repetitionContext = 20;
};

// A loaded model: the package's model, tokenizer and input processor. Every
// call runs on a worker thread and may block.
class MlxModelContext
{
public:
    virtual ~MlxModelContext() = default;
    // The prompt's token count; throws MlxPackageError.
    virtual int prepare(const MlxInput &input) = 0;
    // Generates after `prepare`, calling `onStep` with all tokens so far after
    // every step; stops when it answers false. Throws MlxPackageError.
    virtual void generate(const MlxParameters &parameters,
                          const std::function<bool(const std::vector<int> &tokens)> &onStep) = 0;
    virtual QString decode(const std::vector<int> &tokens) = 0;
    virtual std::optional<int> eosTokenId() const = 0;
};

// The LLM loading and generation package for MLX models.
class MlxPackage
{
public:
    virtual ~MlxPackage() = default;
    // Loads the model folder; blocks; throws MlxPackageError.
    virtual std::shared_ptr<MlxModelContext> load(const QString &folder) = 0;
};

// A machine without MLX: every load fails.
class UnsupportedMlxPackage : public MlxPackage
{
public:
    std::shared_ptr<MlxModelContext> load(const QString &folder) override;
};

// The host's MLX runner: one model slot, one current generation, an epoch
// that keeps anything of a superseded generation from reaching the App.
// Replies and events are delivered on the main thread, in order.
class MlxRunner : public QObject
{
    Q_OBJECT
public:
    explicit MlxRunner(std::shared_ptr<MlxPackage> package, QObject *parent = nullptr);
    ~MlxRunner() override;

    void handle(const MethodCall &call, const MethodChannel::Reply &reply);
    void stream(const QVariant &arguments, const std::shared_ptr<EventSink> &sink);
    void cancel();
    void unload();

    // Fills the missing fields of a Gemma 3 text configuration in the folder's
    // "config.json"; never fails (an unreadable file is left alone).
    static void repairGemma3TextConfig(const QString &folder);
    static QString inferenceErrorMessage(const std::exception &error);

    quint64 epoch() const { return m_epoch->load(); }
    std::optional<QString> loadedPath() const;
    // Waits for running loads and generations (tests, shutdown).
    void waitForWorkers();

private:
    struct Slot;
    void loadModel(const QString &path, const MethodChannel::Reply &reply);

    std::shared_ptr<MlxPackage> m_package;
    std::shared_ptr<Slot> m_slot;
    std::shared_ptr<std::atomic<quint64>> m_epoch;
    std::shared_ptr<std::atomic<bool>> m_activeCancel;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The channels "parvel/mlx" and "parvel/mlx/stream" over a runner.
class MlxBridge
{
public:
    explicit MlxBridge(std::shared_ptr<MlxPackage> package, ChannelMessenger *messenger = nullptr);
    ~MlxBridge();
    MlxRunner &runner() { return *m_runner; }

private:
    MethodChannel m_methodChannel;
    EventChannel m_eventChannel;
    std::unique_ptr<MlxRunner> m_runner;
    std::shared_ptr<EventSink> m_sink;
};
