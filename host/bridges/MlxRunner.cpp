/*
 * Loads a language model and streams generated text from it, with the slow work on a thread pool
 * and replies and events posted to the main thread. The loaded model sits in a slot shared with
 * the workers under a lock; a load fills it, and a stream copies the pointer out, failing with
 * "not_loaded" if it is empty. Each stream or cancel raises an epoch number, and events carrying
 * an older number are dropped on delivery. A per-generation flag also tells the running worker to
 * stop. The bridge at the end connects this to its method and event channels.
 */
#include "MlxRunner.h"

#include "services/http/ClientLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

// Workers hold the slot through a shared pointer of their own. `lock` guards both fields, which
// are set and cleared together, so a path is present only with the context loaded from it.
struct MlxRunner::Slot {
    std::mutex lock;
    std::shared_ptr<MlxModelContext> context;
    std::optional<QString> path;
};

namespace
{

const QString kMlxUnsupported = QStringLiteral("MLX needs a Mac with Apple silicon.");

// Runs `fn` on the main thread, after everything posted before it.
void mlxPostToMain(std::function<void()> fn)
{
    // Without an application object there is no main loop, and `fn` is dropped.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// Accepts integer types only: a double 512.0 or the text "512" gives none, and the caller's
// default is used.
std::optional<qint64> mlxInteger(const QVariantMap &map, const char *key)
{
    const QVariant v = map.value(QString::fromLatin1(key));
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong();
    default:
        return std::nullopt;
    }
}

// Accepts integers as well, so a temperature sent as 1 is read as 1.0.
std::optional<double> mlxNumber(const QVariantMap &map, const char *key)
{
    const QVariant v = map.value(QString::fromLatin1(key));
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

// A decoded text whose last character is not complete yet: its bytes are
// still arriving with the next tokens.
bool mlxEndsIncomplete(const QString &text)
{
    // An emoji of four UTF-8 bytes may be spread over two tokens. After the first, the decoded
    // text ends in a replacement character, so it is held back until the rest has arrived.
    if (text.isEmpty()) return false;
    const QChar last = text.back();
    return last == QChar(QChar::ReplacementCharacter) || last.isHighSurrogate();
}

QThreadPool &mlxPool()
{
    // One pool serves every runner in the process, so waitForWorkers() also waits for the tasks of
    // other runners.
    static QThreadPool pool;
    return pool;
}

} // namespace

std::shared_ptr<MlxModelContext> UnsupportedMlxPackage::load(const QString &)
{
    // loadModel() catches this and answers the call with "load_failed".
    throw MlxPackageError(kMlxUnsupported);
}

MlxRunner::MlxRunner(std::shared_ptr<MlxPackage> package, QObject *parent)
    : QObject(parent), m_package(std::move(package)), m_slot(std::make_shared<Slot>()),
      m_epoch(std::make_shared<std::atomic<quint64>>(0)), m_activeCancel()
{
}

MlxRunner::~MlxRunner()
{
    // The order matters: cancel() lets a running generation end early, and dropping m_alive
    // silences load replies still to be delivered. A load in progress does not look at the cancel
    // flag, so the wait lasts until it finishes.
    cancel();
    m_alive.reset();
    waitForWorkers();
}

void MlxRunner::waitForWorkers()
{
    mlxPool().waitForDone();
}

std::optional<QString> MlxRunner::loadedPath() const
{
    const std::lock_guard guard(m_slot->lock);
    return m_slot->path;
}

void MlxRunner::handle(const MethodCall &call, const MethodChannel::Reply &reply)
{
    if (call.method == QLatin1String("load")) {
        const QVariantMap args = call.arguments.toMap();
        const QVariant path = args.value(QStringLiteral("modelPath"));
        // A map without a text under "modelPath" is refused in the same way as arguments that are
        // no map.
        if (call.arguments.typeId() != QMetaType::QVariantMap || path.typeId() != QMetaType::QString) {
            reply(MethodResult::error(QStringLiteral("bad_args"), QStringLiteral("modelPath required")));
            return;
        }
        clientLog(QStringLiteral("🧠 MLX load request path=%1").arg(path.toString()));
        loadModel(path.toString(), reply);
    } else if (call.method == QLatin1String("cancel")) {
        cancel();
        reply(MethodResult::success());
    } else if (call.method == QLatin1String("unload")) {
        unload();
        reply(MethodResult::success());
    } else {
        reply(MethodResult::notImplemented());
    }
}

void MlxRunner::loadModel(const QString &path, const MethodChannel::Reply &reply)
{
    // The worker uses copies of the shared pointers and never the runner itself; this weak one
    // only tells, on the main thread, whether the runner still exists.
    const std::weak_ptr<int> alive = m_alive;
    mlxPool().start([slot = m_slot, package = m_package, path, reply, alive] {
        std::optional<QString> failure;
        try {
            bool cached = false;
            {
                const std::lock_guard guard(slot->lock);
                // A hit needs the very same path text and a context. Another spelling of the same
                // folder loads the model again.
                cached = slot->path == path && slot->context;
            }
            if (cached) {
                clientLog(QStringLiteral("🧠 MLX loadModel cache hit: %1").arg(path));
            } else {
                // Must precede load(), so that the package reads the completed config file.
                repairGemma3TextConfig(path);
                const QFileInfo info(path);
                clientLog(QStringLiteral("🧠 MLX loadModel: path=%1 exists=%2 isDir=%3")
                              .arg(path)
                              .arg(int(info.exists()))
                              .arg(int(info.isDir())));
                // Loading happens outside the lock, so loadedPath(), unload() and starting streams
                // need not wait for it. If it throws, the slot is untouched and the earlier model
                // remains usable under its earlier path.
                std::shared_ptr<MlxModelContext> context = package->load(path);
                const std::lock_guard guard(slot->lock);
                slot->context = std::move(context);
                slot->path = path;
                clientLog(QStringLiteral("🧠 MLX loadModel: model context ready"));
            }
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (failure)
            clientLog(QStringLiteral("🧠 MLX load failed path=%1 error=%2").arg(path, *failure));
        else
            clientLog(QStringLiteral("🧠 MLX load complete path=%1").arg(path));
        mlxPostToMain([reply, failure, alive] {
            if (alive.expired()) return;
            reply(failure ? MethodResult::error(QStringLiteral("load_failed"), *failure) : MethodResult::success());
        });
    });
}

void MlxRunner::cancel()
{
    clientLog(QStringLiteral("🧠 MLX cancel"));
    // Makes all events of the current generation stale, including those already queued and its end
    // of stream. The flag below reaches the worker, which checks both before it starts and at each
    // step.
    ++*m_epoch;
    if (m_activeCancel) m_activeCancel->store(true);
    m_activeCancel.reset();
}

void MlxRunner::unload()
{
    cancel();
    // Only the slot's reference is dropped. A worker that has already copied the context keeps the
    // model in memory until its task ends.
    const std::lock_guard guard(m_slot->lock);
    m_slot->context.reset();
    m_slot->path.reset();
}

QString MlxRunner::inferenceErrorMessage(const std::exception &error)
{
    // An error raised by the chat template carries its own readable message, which is preferred
    // when not empty; all others give the text of what().
    if (const auto *package = dynamic_cast<const MlxPackageError *>(&error);
        package && package->fromTemplate() && !package->message().isEmpty())
        return package->message();
    return QString::fromUtf8(error.what());
}

void MlxRunner::stream(const QVariant &arguments, const std::shared_ptr<EventSink> &sink)
{
    if (arguments.typeId() != QMetaType::QVariantMap) {
        sink->error(QStringLiteral("bad_args"), QStringLiteral("arguments map required"));
        sink->endOfStream();
        return;
    }
    const QVariantMap args = arguments.toMap();
    MlxParameters parameters;
    // A missing or wrongly typed setting silently takes its default, so "maxTokens" sent as text
    // gives 1024.
    parameters.maxTokens = int(mlxInteger(args, "maxTokens").value_or(1024));
    parameters.temperature = float(mlxNumber(args, "temperature").value_or(0.7));
    parameters.topP = float(mlxNumber(args, "topP").value_or(0.95));
    parameters.repetitionPenalty = float(mlxNumber(args, "repetitionPenalty").value_or(1.1));

    MlxInput input;
    const QVariantList paths = args.value(QStringLiteral("imagePaths")).toList();
    // Entries that are not text or not existing files are left out without an error. Of three
    // paths with one deleted, the log shows requested=3 resolved=2.
    for (const QVariant &p : paths)
        if (p.typeId() == QMetaType::QString && QFileInfo(p.toString()).isFile()) input.imagePaths << p.toString();
    if (!paths.isEmpty())
        clientLog(QStringLiteral("🧠 MLX stream images requested=%1 resolved=%2")
                      .arg(paths.size())
                      .arg(input.imagePaths.size()));

    const QVariant messages = args.value(QStringLiteral("messages"));
    // A single element that is not a map disqualifies the whole list, and "prompt" is tried
    // instead. An empty list qualifies, so "prompt" is then ignored.
    bool listOfMaps = messages.typeId() == QMetaType::QVariantList;
    if (listOfMaps)
        for (const QVariant &m : messages.toList())
            listOfMaps = listOfMaps && m.typeId() == QMetaType::QVariantMap;
    if (listOfMaps) {
        QStringList roles;
        for (const QVariant &m : messages.toList()) {
            const QVariantMap map = m.toMap();
            const QVariant role = map.value(QStringLiteral("role"));
            const QVariant content = map.value(QStringLiteral("content"));
            // A message without a text role and a text content is skipped; the others keep their
            // order.
            if (role.typeId() != QMetaType::QString || content.typeId() != QMetaType::QString) continue;
            input.messages.append({role.toString(), content.toString()});
            roles << role.toString();
        }
        clientLog(
            QStringLiteral("🧠 MLX stream messages=%1 roles=%2").arg(input.messages.size()).arg(roles.join(',')));
    } else if (args.value(QStringLiteral("prompt")).typeId() == QMetaType::QString) {
        input.prompt = args.value(QStringLiteral("prompt")).toString();
    } else {
        sink->error(QStringLiteral("bad_args"), QStringLiteral("prompt or messages required"));
        sink->endOfStream();
        return;
    }

    // A new stream replaces the running one: the old flag is raised, then the epoch. If the epoch
    // was 4, this stream gets 5, and whatever the old one posts with 4 is dropped. This comes
    // after the argument checks, so a refused request leaves the running generation alone.
    if (m_activeCancel) m_activeCancel->store(true);
    const quint64 mine = ++*m_epoch;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_activeCancel = cancelled;
    const std::shared_ptr<std::atomic<quint64>> epoch = m_epoch;
    // Every event of this generation goes out on the main thread, and only
    // while it is still the current one.
    const auto post = [epoch, mine, sink](std::function<void(EventSink &)> send) {
        mlxPostToMain([epoch, mine, sink, send = std::move(send)] {
            if (epoch->load() == mine) send(*sink);
        });
    };
    mlxPool().start([slot = m_slot, epoch, mine, cancelled, parameters, input, post] {
        std::shared_ptr<MlxModelContext> context;
        {
            // The copy keeps this model alive for the whole generation, even if another is loaded
            // or the slot is emptied, without holding the lock while it runs.
            const std::lock_guard guard(slot->lock);
            context = slot->context;
        }
        if (!context) {
            clientLog(QStringLiteral("🧠 MLX stream rejected: model not loaded"));
            post([](EventSink &s) {
                s.error(QStringLiteral("not_loaded"), QStringLiteral("Call load() first"));
                s.endOfStream();
            });
            return;
        }
        // The task may have waited in the pool while a later stream or a cancel made it obsolete.
        if (cancelled->load() || epoch->load() != mine) {
            clientLog(QStringLiteral("🧠 MLX stream aborted before begin (cancelled/stale epoch)"));
            return;
        }
        clientLog(QStringLiteral("🧠 MLX stream begin maxTokens=%1 temp=%2 topP=%3 repPenalty=%4 epoch=%5")
                      .arg(parameters.maxTokens)
                      .arg(parameters.temperature, 0, 'f', 2)
                      .arg(parameters.topP, 0, 'f', 2)
                      .arg(parameters.repetitionPenalty, 0, 'f', 2)
                      .arg(mine));
        // `seen` holds the tokens of the last step and `sent` the text posted so far; the pieces,
        // joined in order, always equal `sent`.
        std::vector<int> seen;
        QString sent;
        int pieces = 0;
        const std::optional<int> eos = context->eosTokenId();
        // Receives all tokens so far, not just the new ones, and returns false to ask for the end
        // of the generation.
        const auto onStep = [&](const std::vector<int> &tokens) {
            if (cancelled->load() || epoch->load() != mine) return false;
            if (tokens.size() > seen.size()) {
                if (seen.empty() && !tokens.empty())
                    clientLog(QStringLiteral("🧠 MLX first token id=%1 eosId=%2")
                                  .arg(tokens.front())
                                  .arg(eos ? QString::number(*eos) : QStringLiteral("nil")));
                seen = tokens;
                // The whole token list is decoded each time, because the text of a token can
                // depend on its neighbours.
                const QString decoded = context->decode(tokens);
                // A piece never splits a character or repeats text: a decode that
                // rewrote what was sent, or ends inside a character, waits for a
                // later step.
                if (decoded.size() > sent.size() && decoded.startsWith(sent) && !mlxEndsIncomplete(decoded)) {
                    // With "Hel" sent and "Hello" decoded, the piece is "lo". Had the decode
                    // become "Help" after "Hello", it would be shorter than what was sent and
                    // nothing would go out at this step.
                    const QString piece = decoded.mid(sent.size());
                    sent = decoded;
                    ++pieces;
                    post([piece](EventSink &s) { s.success(piece); });
                }
                // Checked after the text was posted, so text that came with the end token is not
                // lost.
                if (eos && !tokens.empty() && tokens.back() == *eos) return false;
            }
            // With maxTokens 3, the steps with one and two tokens continue and the step with three
            // asks to stop.
            return int(tokens.size()) < parameters.maxTokens;
        };
        try {
            // prepare() is inside the try as well, so a failing prompt or template is reported as
            // "inference_failed", just like an error during generation.
            const int promptTokens = context->prepare(input);
            clientLog(QStringLiteral("🧠 MLX prompt tokens=%1").arg(promptTokens));
            context->generate(parameters, onStep);
        } catch (const std::exception &e) {
            const QString message = inferenceErrorMessage(e);
            clientLog(QStringLiteral("🧠 MLX inference_failed: %1").arg(message));
            post([message](EventSink &s) {
                s.error(QStringLiteral("inference_failed"), message);
                s.endOfStream();
            });
            return;
        }
        clientLog(QStringLiteral("🧠 MLX stream done tokens=%1 chunks=%2 chars=%3 cancelled=%4")
                      .arg(seen.size())
                      .arg(pieces)
                      .arg(sent.size())
                      .arg(int(cancelled->load())));
        // The warning is limited to generations that ran undisturbed, as a cancelled one may well
        // have no tokens.
        if (seen.empty() && !cancelled->load() && epoch->load() == mine)
            clientLog(
                QStringLiteral("🧠 MLX empty generation — model returned no tokens (check chat template / EOS)"));
        // Sent whether the end token, the limit or a cancel ended the loop; after a cancel the
        // epoch check in `post` discards it.
        post([](EventSink &s) { s.endOfStream(); });
    });
}

// Adds missing Gemma 3 values to the model folder's config.json, choosing them by hidden size. A
// file that can't be opened or parsed, or doesn't fit, is left as it is, and no error is raised,
// so the load goes on either way.
void MlxRunner::repairGemma3TextConfig(const QString &folder)
{
    const QString path = folder + QStringLiteral("/config.json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    // The last argument turns off exceptions: malformed JSON comes back as a discarded value,
    // which is tested below.
    json root = json::parse(file.readAll().toStdString(), nullptr, false);
    file.close();
    if (root.is_discarded() || !root.is_object()) return;
    const std::string modelType = root.contains("model_type") && root["model_type"].is_string()
                                      ? root["model_type"].get<std::string>()
                                      : std::string();
    const bool hasText = root.contains("text_config") && root["text_config"].is_object();
    // A "text_config" object is enough to go on, whatever the model type says; without one, the
    // type must be one of the two names.
    if (modelType != "gemma3" && modelType != "gemma3_text" && !hasText) return;
    // The values belong in the nested object if there is one, else at the top level. `target`
    // refers into `root`, so filling it changes what is written out.
    json &target = hasText ? root["text_config"] : root;
    if (!target.contains("hidden_size") || !target["hidden_size"].is_number()) return;
    // Read as a double, so both 2560 and 2560.0 in the file match the sizes below.
    const qint64 hidden = qint64(target["hidden_size"].get<double>());
    bool changed = false;
    const auto fill = [&](const char *key, qint64 value) {
        // A key already present is never overwritten, whatever its value. After one successful
        // repair a second run therefore finds nothing to add and doesn't write the file.
        if (target.contains(key)) return;
        target[key] = value;
        changed = true;
    };
    // For size 2560 with only "head_dim" present, the other three keys are added and "head_dim"
    // stays as it was. A size not listed here changes nothing.
    if (hidden == 2560) {
        fill("num_attention_heads", 8);
        fill("num_key_value_heads", 4);
        fill("head_dim", 256);
        fill("vocab_size", 262208);
    } else if (hidden == 3840) {
        fill("num_attention_heads", 16);
        fill("num_key_value_heads", 8);
        fill("head_dim", 256);
        fill("vocab_size", 262208);
    } else if (hidden == 5376) {
        fill("vocab_size", 262208);
    }
    if (!changed) return;
    // QSaveFile writes to a temporary file and replaces the original only in commit(), so a failed
    // or partial write leaves the old config intact. The ordered JSON type keeps the keys in their
    // original order.
    QSaveFile out(path);
    const std::string text = root.dump(2);
    if (out.open(QIODevice::WriteOnly) && out.write(text.data(), qint64(text.size())) == qint64(text.size()) &&
        out.commit()) {
        clientLog(QStringLiteral("🧠 MLX repaired Gemma 3 text_config hidden=%1").arg(hidden));
    } else {
        clientLog(QStringLiteral("🧠 MLX Gemma 3 config repair failed: %1").arg(out.errorString()));
    }
}

MlxBridge::MlxBridge(std::shared_ptr<MlxPackage> package, ChannelMessenger *messenger)
    : m_methodChannel(QStringLiteral("parvel/mlx"), ChannelSide::Host, messenger),
      m_eventChannel(QStringLiteral("parvel/mlx/stream"), ChannelSide::Host, messenger),
      m_runner(std::make_unique<MlxRunner>(std::move(package)))
{
    MlxRunner *runner = m_runner.get();
    m_eventChannel.setStreamHandler(
        [this, runner](const QVariant &arguments, std::shared_ptr<EventSink> sink) {
            m_sink = sink;
            // The runner's posted events hold their own reference to the sink, so resetting m_sink
            // later doesn't interrupt them.
            runner->stream(arguments, sink);
        },
        // Dropping the listener does not stop the generation: "cancel" does.
        [this](const QVariant &) { m_sink.reset(); });
    m_methodChannel.setMethodCallHandler(
        [runner](const MethodCall &call, MethodChannel::Reply reply) { runner->handle(call, reply); });
}

MlxBridge::~MlxBridge()
{
    // The handlers capture plain pointers to the bridge and the runner, so they are removed before
    // either is destroyed.
    m_methodChannel.setMethodCallHandler({});
    m_eventChannel.setStreamHandler({});
}
