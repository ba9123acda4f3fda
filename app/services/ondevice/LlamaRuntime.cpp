/*
 * Runs llama.cpp on one thread of its own, so loading and generating do not block the caller. The
 * runtime posts requests to a worker there, which handles them one by one in the order posted, and
 * the worker posts pieces, endings and unload notices back as signals of the runtime. Cancelling
 * does not go through that queue, since a busy worker would not read it: the ids are kept under a
 * lock that both threads take. The model and its context stay loaded between requests and are
 * rebuilt only when the request needs other ones.
 */
#include "services/ondevice/LlamaRuntime.h"

#include "utils/NextSignal.h"

#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <string>
#include <vector>

#include <gguf.h>
#include <llama.h>

namespace
{

// llama.cpp's own log is chatty, and a cancelled generation logs its abort as
// an error: failures reach the reply through the return codes instead.
void llamaRuntimeLog(ggml_log_level, const char *, void *) {}

// The length of `bytes` without a UTF-8 sequence that is cut off at its end, so a
// character split over two tokens is sent whole with the second one.
size_t completeUtf8Length(const std::string &bytes)
{
    const size_t size = bytes.size();
    // Looks back for the last lead byte, at most four bytes as no sequence is longer. For 61 C3
    // the lead C3 needs 2 bytes and only 1 is there, so the result is 1; once A9 follows, the
    // result is 3.
    for (size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(bytes[size - back]);
        if ((c & 0xC0) == 0x80) continue; // a continuation byte: look further back
        size_t need = 1;
        if ((c & 0xE0) == 0xC0)
            need = 2;
        else if ((c & 0xF0) == 0xE0)
            need = 3;
        else if ((c & 0xF8) == 0xF0)
            need = 4;
        return back < need ? size - back : size;
    }
    // No lead byte among the last four: the bytes are not valid UTF-8 and waiting would not
    // complete them, so all are released.
    return size;
}

} // namespace

// Lives on the runtime's thread and owns everything of llama.cpp.
class LlamaWorker : public QObject
{
public:
    explicit LlamaWorker(LlamaRuntime *owner) : m_owner(owner) {}
    ~LlamaWorker() override { freeModel(); }

    void generate(quint64 id, const LlamaRuntime::Request &request);
    void unloadModel(quint64 ticket)
    {
        freeModel();
        // The posted call captures the runtime and not the worker, and it runs on the runtime's
        // thread, where the signal is then emitted.
        LlamaRuntime *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, ticket] { Q_EMIT owner->unloaded(ticket); }, Qt::QueuedConnection);
    }

private:
    bool ensureLoaded(const LlamaRuntime::Request &request, QString &error);
    void freeModel()
    {
        // The context refers to the model, so it has to be freed first.
        if (m_ctx) llama_free(m_ctx);
        if (m_model) llama_model_free(m_model);
        m_ctx = nullptr;
        m_model = nullptr;
        m_path.clear();
        m_owner->m_loaded = false;
    }
    void sendPiece(quint64 id, const QString &text)
    {
        LlamaRuntime *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, id, text] { Q_EMIT owner->piece(id, text); }, Qt::QueuedConnection);
    }
    void finish(quint64 id, const QString &error)
    {
        LlamaRuntime *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, id, error] { Q_EMIT owner->finished(id, error); }, Qt::QueuedConnection);
    }
    // llama.cpp calls this while it computes, which lets a cancel interrupt a long decode and not
    // only take effect between tokens.
    static bool abortRequested(void *data)
    {
        auto *worker = static_cast<LlamaWorker *>(data);
        return worker->m_owner->isCancelled(worker->m_running.load());
    }

    LlamaRuntime *m_owner;
    llama_model *m_model = nullptr;
    llama_context *m_ctx = nullptr;
    // The path, context size and thread count that the loaded model and context were made with;
    // ensureLoaded compares them with the next request.
    QString m_path;
    int m_contextSize = 0;
    int m_threads = 0;
    std::atomic<quint64> m_running{0};
};

// Brings model and context in line with the request. A new path drops both, while a new context
// size or thread count rebuilds only the context and spares the slow load. If the context fails,
// the model stays loaded and the next request tries the context again.
bool LlamaWorker::ensureLoaded(const LlamaRuntime::Request &request, QString &error)
{
    // A local static is initialised once, so the backend starts with the first request and not
    // again. The log is silenced before it.
    static const bool backendReady = [] {
        llama_log_set(llamaRuntimeLog, nullptr);
        llama_backend_init();
        return true;
    }();
    Q_UNUSED(backendReady);
    if (m_model && m_path != request.modelPath) freeModel();
    if (!m_model) {
        llama_model_params params = llama_model_default_params();
        params.n_gpu_layers = 99;
        m_model = llama_model_load_from_file(QFile::encodeName(request.modelPath).constData(), params);
        if (!m_model) {
            error = QStringLiteral("Could not load the model file: ") + request.modelPath;
            return false;
        }
        m_path = request.modelPath;
        m_owner->m_loaded = true;
    }
    if (m_ctx && (m_contextSize != request.contextSize || m_threads != request.threads)) {
        llama_free(m_ctx);
        m_ctx = nullptr;
    }
    if (!m_ctx) {
        llama_context_params params = llama_context_default_params();
        params.n_ctx = static_cast<uint32_t>(request.contextSize);
        params.n_threads = request.threads;
        params.n_threads_batch = request.threads;
        params.abort_callback = &LlamaWorker::abortRequested;
        params.abort_callback_data = this;
        m_ctx = llama_init_from_model(m_model, params);
        if (!m_ctx) {
            error = QStringLiteral("Could not start the model (context of %1 tokens).").arg(request.contextSize);
            return false;
        }
        m_contextSize = request.contextSize;
        m_threads = request.threads;
    }
    return true;
}

// Runs one request from prompt to last token. Each way out goes through `done`, so `finished` is
// sent once per request; a cancelled one ends with an empty error, like a normal end.
void LlamaWorker::generate(quint64 id, const LlamaRuntime::Request &request)
{
    m_running = id;
    const auto done = [this, id](const QString &error) {
        m_running = 0;
        finish(id, error);
    };
    // A request cancelled while it was still queued ends here, before a model is loaded for it.
    if (m_owner->isCancelled(id)) return done({});
    QString error;
    if (!ensureLoaded(request, error)) return done(error);

    // The prompt through the chat template (the model's own unless overridden);
    // llama.cpp recognises the common template families, and ChatML stands in
    // for one it does not know.
    std::vector<std::string> roles, contents;
    for (const LlamaRuntime::Message &m : request.messages) {
        roles.push_back(m.role.toStdString());
        contents.push_back(m.content.value_or(QString()).toStdString());
    }
    // These entries only borrow the text pointers. `roles` and `contents` are filled beforehand
    // and must not change afterwards, or the pointers would dangle.
    std::vector<llama_chat_message> chat;
    for (size_t i = 0; i < roles.size(); ++i)
        chat.push_back({roles[i].c_str(), contents[i].c_str()});
    const std::string overrideTemplate = request.chatTemplate.value_or(QString()).toStdString();
    const char *tmpl = request.chatTemplate ? overrideTemplate.c_str() : llama_model_chat_template(m_model, nullptr);
    // With no buffer the call only measures. A negative length means the template was not
    // recognised, and the second try passes none.
    int32_t length = llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, nullptr, 0);
    if (length < 0) {
        tmpl = nullptr;
        length = llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, nullptr, 0);
    }
    if (length < 0) return done(QStringLiteral("The chat could not be put into the model's prompt format."));
    // One byte more than the text, for the terminating zero, which the resize then removes.
    std::string prompt(static_cast<size_t>(length) + 1, '\0');
    llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, prompt.data(), length + 1);
    prompt.resize(static_cast<size_t>(length));

    const llama_vocab *vocab = llama_model_get_vocab(m_model);
    // With no room for tokens the tokenizer returns the needed number negated: -12 means 12
    // tokens. The second call then fills a vector of just that size.
    const int32_t count =
        -llama_tokenize(vocab, prompt.data(), static_cast<int32_t>(prompt.size()), nullptr, 0, true, true);
    std::vector<llama_token> tokens(static_cast<size_t>(std::max(count, 0)));
    if (count <= 0 ||
        llama_tokenize(vocab, prompt.data(), static_cast<int32_t>(prompt.size()), tokens.data(), count, true, true) < 0)
        return done(QStringLiteral("The chat could not be read by the model's tokenizer."));
    const int contextSize = static_cast<int>(llama_n_ctx(m_ctx));
    // Leaves room for at least two tokens of reply: a context of 4096 accepts a prompt of up to
    // 4094.
    if (count >= contextSize - 1)
        return done(QStringLiteral("This chat is too long for the model's context of %1 tokens. Start a new chat "
                                   "to continue.")
                        .arg(contextSize));

    // The context is reused, so the tokens of the previous request have to go before this prompt
    // is read from the start.
    llama_memory_clear(llama_get_memory(m_ctx), true);
    const int batch = static_cast<int>(llama_n_batch(m_ctx));
    // A decode call takes at most one batch: 1200 tokens with a batch of 512 are read as 512, 512
    // and 176.
    for (int at = 0; at < count; at += batch) {
        const int n = std::min(batch, count - at);
        const int32_t rc = llama_decode(m_ctx, llama_batch_get_one(tokens.data() + at, n));
        // Tested before the return code, because an aborted decode also returns a nonzero code and
        // would be shown as an error.
        if (m_owner->isCancelled(id)) return done({});
        if (rc != 0) return done(QStringLiteral("The model could not read the chat (code %1).").arg(rc));
    }

    llama_sampler *sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
    llama_sampler *penalties =
        llama_sampler_init_penalties(llama_vocab_n_tokens(vocab), 64, static_cast<float>(request.repeatPenalty),
                                     static_cast<float>(request.frequencyPenalty), 0.0f);
    // A temperature of zero or less picks the likeliest token after the penalties. Otherwise the
    // seeded sampler draws from what top-p leaves, so the order of the chain matters. The chain
    // owns the samplers added to it, and freeing it frees them.
    if (request.temperature <= 0) {
        llama_sampler_chain_add(sampler, penalties);
        llama_sampler_chain_add(sampler, llama_sampler_init_greedy());
    } else {
        llama_sampler_chain_add(sampler, llama_sampler_init_top_p(static_cast<float>(request.topP), 1));
        llama_sampler_chain_add(sampler, penalties);
        llama_sampler_chain_add(sampler, llama_sampler_init_temp(static_cast<float>(request.temperature)));
        llama_sampler_chain_add(sampler, llama_sampler_init_dist(request.seed));
    }

    // Bytes of a character that is not complete yet; they wait here for the next token.
    std::string pending;
    int position = count;
    for (int produced = 0; produced < request.maxTokens && position < contextSize; ++produced) {
        if (m_owner->isCancelled(id)) break;
        llama_token token = llama_sampler_sample(sampler, m_ctx, -1);
        if (llama_vocab_is_eog(vocab, token)) break;
        char buffer[256];
        const int32_t n = llama_token_to_piece(vocab, token, buffer, sizeof buffer, 0, false);
        if (n > 0) pending.append(buffer, static_cast<size_t>(n));
        const size_t ready = completeUtf8Length(pending);
        if (ready > 0) {
            sendPiece(id, QString::fromUtf8(pending.data(), static_cast<qsizetype>(ready)));
            pending.erase(0, ready);
        }
        // Feeds the token back, so that the next round samples from the output for it.
        const int32_t rc = llama_decode(m_ctx, llama_batch_get_one(&token, 1));
        ++position;
        if (m_owner->isCancelled(id)) break;
        if (rc != 0) {
            llama_sampler_free(sampler);
            return done(QStringLiteral("The model stopped with an error (code %1).").arg(rc));
        }
    }
    // An unfinished character at the end is still sent, decoded as far as possible, unless the
    // reply was cancelled.
    if (!pending.empty() && !m_owner->isCancelled(id)) sendPiece(id, QString::fromUtf8(pending));
    llama_sampler_free(sampler);
    done({});
}

LlamaRuntime &LlamaRuntime::instance()
{
    static LlamaRuntime runtime;
    return runtime;
}

LlamaRuntime::LlamaRuntime() : m_thread(new QThread), m_worker(new LlamaWorker(this))
{
    m_thread->setObjectName(QStringLiteral("llama.cpp"));
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

LlamaRuntime::~LlamaRuntime()
{
    {
        QMutexLocker lock(&m_cancelLock);
        // Marks every id given out so far as cancelled, so a running generation stops soon and the
        // wait below is short.
        m_cancelledUpTo = m_nextId;
    }
    m_thread->quit();
    m_thread->wait();
    // Deleted only after the thread has ended, and while this object's members still exist,
    // because the worker's destructor writes `m_loaded` through its owner.
    delete m_worker;
    delete m_thread;
}

bool LlamaRuntime::isCancelled(quint64 id) const
{
    QMutexLocker lock(&m_cancelLock);
    // An id is cancelled by the bound, which covers all up to it, or singly by the set.
    return id <= m_cancelledUpTo || m_cancelled.contains(id);
}

// Returns the id before any work is done; the reply's signals carry the same id.
quint64 LlamaRuntime::start(Request request)
{
    const quint64 id = ++m_nextId;
    LlamaWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, id, request = std::move(request)] { worker->generate(id, request); }, Qt::QueuedConnection);
    return id;
}

void LlamaRuntime::cancel(quint64 id)
{
    QMutexLocker lock(&m_cancelLock);
    if (id > m_cancelledUpTo) m_cancelled.insert(id);
}

QCoro::Task<void> LlamaRuntime::unload()
{
    {
        QMutexLocker lock(&m_cancelLock);
        // With ids up to 5 given out, the bound becomes 5: those all stop, while a later start
        // gets 6 and runs. The set can be emptied because the bound now covers its ids.
        m_cancelledUpTo = m_nextId;
        m_cancelled.clear();
    }
    const quint64 ticket = ++m_nextUnload;
    LlamaWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, ticket] { worker->unloadModel(ticket); }, Qt::QueuedConnection);
    for (;;) {
        const auto [done] = co_await NextSignal(this, &LlamaRuntime::unloaded);
        // An earlier unload may still send its own signal first, so a lower ticket is waited past.
        // A higher one will do, as tickets are handled in order.
        if (done >= ticket) co_return;
    }
}

QString LlamaRuntime::readChatTemplate(const QString &path)
{
    gguf_init_params params{};
    // Only the metadata is read; no memory is set aside for the tensors.
    params.no_alloc = true;
    params.ctx = nullptr;
    gguf_context *file = gguf_init_from_file(QFile::encodeName(path).constData(), params);
    if (!file) return {};
    QString text;
    const int64_t key = gguf_find_key(file, "tokenizer.chat_template");
    // The type is checked first, since reading another type as a string would abort inside ggml.
    // The text is copied before the file, which owns it, is freed.
    if (key >= 0 && gguf_get_kv_type(file, key) == GGUF_TYPE_STRING)
        text = QString::fromUtf8(gguf_get_val_str(file, key));
    gguf_free(file);
    return text;
}
