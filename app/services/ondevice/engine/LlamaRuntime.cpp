#include "services/ondevice/engine/LlamaRuntime.h"

#include "l10n/AppLocalizations.h"
#include "utils/NextSignal.h"

#include <QFile>
#include <QImage>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QVariantMap>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <ggml-cpu.h>
#include <gguf.h>
#include <llama.h>
#include <mtmd-helper.h>
#include <mtmd.h>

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
    return size;
}

// Appends the text of `token`; a piece longer than the usual buffer is read
// again at its full size rather than lost.
void appendLlamaPiece(const llama_vocab *vocab, llama_token token, std::string &out)
{
    char buffer[256];
    int32_t n = llama_token_to_piece(vocab, token, buffer, sizeof buffer, 0, false);
    if (n >= 0) {
        out.append(buffer, static_cast<size_t>(n));
        return;
    }
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(-n));
    n = llama_token_to_piece(vocab, token, out.data() + at, -n, 0, false);
    out.resize(at + static_cast<size_t>(std::max(n, 0)));
}

// The text of a special token such as BOS; empty for none.
QString tokenText(const llama_vocab *vocab, llama_token token)
{
    if (token == LLAMA_TOKEN_NULL) return {};
    const char *text = llama_vocab_get_text(vocab, token);
    return text ? QString::fromUtf8(text) : QString();
}

// A failure of the worker as a catalogue key and its values; the text is made
// on the event loop, where the catalogue lives.
struct LlamaFailure {
    QString key;
    QVariantMap args;
};

using LlamaChunks = std::unique_ptr<mtmd_input_chunks, decltype(&mtmd_input_chunks_free)>;
using LlamaBitmap = std::unique_ptr<mtmd_bitmap, decltype(&mtmd_bitmap_free)>;

// A picture as tightly packed RGB rows, as the projector reads it; none when the
// bytes are no picture Qt can decode.
LlamaBitmap llamaBitmapFrom(const QByteArray &bytes)
{
    const QImage decoded = QImage::fromData(bytes);
    if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0) return {nullptr, &mtmd_bitmap_free};
    const QImage rgb = decoded.convertToFormat(QImage::Format_RGB888);
    const auto width = static_cast<size_t>(rgb.width());
    const auto height = static_cast<size_t>(rgb.height());
    std::vector<unsigned char> packed(width * height * 3);
    for (size_t y = 0; y < height; ++y)
        std::copy_n(rgb.constScanLine(static_cast<int>(y)), width * 3, packed.data() + y * width * 3);
    return {mtmd_bitmap_init(static_cast<uint32_t>(width), static_cast<uint32_t>(height), packed.data()),
            &mtmd_bitmap_free};
}

// The sampler chain in llama-server's order: penalties, top-k, top-p,
// temperature, then a draw with the seed; greedy (after the penalties) when the
// temperature is 0. Top-k first keeps top-p from sorting the whole vocabulary
// for every token.
llama_sampler *newLlamaSampler(const LlamaRuntime::Request &request, int32_t vocabSize)
{
    constexpr int kServerTopK = 40;
    constexpr int32_t kPenaltyWindow = 64;
    llama_sampler *chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    llama_sampler_chain_add(chain, llama_sampler_init_penalties(vocabSize, kPenaltyWindow,
                                                                static_cast<float>(request.repeatPenalty),
                                                                static_cast<float>(request.frequencyPenalty), 0.0f));
    if (request.temperature <= 0) {
        llama_sampler_chain_add(chain, llama_sampler_init_greedy());
        return chain;
    }
    llama_sampler_chain_add(chain, llama_sampler_init_top_k(request.topK.value_or(kServerTopK)));
    llama_sampler_chain_add(chain, llama_sampler_init_top_p(static_cast<float>(request.topP), 1));
    llama_sampler_chain_add(chain, llama_sampler_init_temp(static_cast<float>(request.temperature)));
    llama_sampler_chain_add(chain, llama_sampler_init_dist(request.seed));
    return chain;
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
        LlamaRuntime *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, ticket] { Q_EMIT owner->unloaded(ticket); }, Qt::QueuedConnection);
    }

private:
    bool ensureLoaded(const LlamaRuntime::Request &request, LlamaFailure &failure);
    bool ensureVision(const LlamaRuntime::Request &request, LlamaFailure &failure);
    // Reads the prompt with its pictures into the context; the position after it.
    std::optional<int> readWithImages(quint64 id, const LlamaRuntime::Request &request, const std::string &prompt,
                                      LlamaFailure &failure);
    void freeModel()
    {
        if (m_vision) mtmd_free(m_vision);
        m_vision = nullptr;
        m_visionPath.clear();
        freeContext();
        if (m_model) llama_model_free(m_model);
        m_model = nullptr;
        m_path.clear();
        m_owner->m_loaded = false;
    }
    void freeContext()
    {
        if (m_ctx) llama_free(m_ctx);
        if (m_pool) ggml_threadpool_free(m_pool);
        m_ctx = nullptr;
        m_pool = nullptr;
        m_held.clear();
    }
    // Empties the context's memory.
    void forgetContext()
    {
        llama_memory_clear(llama_get_memory(m_ctx), true);
        m_held.clear();
    }
    // Keeps the part of the context that `prompt` starts with, as llama-server
    // does, so a chat's history is not read again on every turn; the position
    // to read on from. The prompt's last token is always read again, for the
    // first reply token's scores. Models whose memory cannot be cut at a
    // position (recurrent state, sliding windows) start from the beginning.
    int keepCommonPrefix(const std::vector<llama_token> &prompt)
    {
        size_t keep = 0;
        if (llama_model_n_swa(m_model) == 0 && !llama_model_is_recurrent(m_model) && !llama_model_is_hybrid(m_model)) {
            while (keep < m_held.size() && keep + 1 < prompt.size() && m_held[keep] == prompt[keep])
                ++keep;
        }
        if (keep == 0 || !llama_memory_seq_rm(llama_get_memory(m_ctx), 0, static_cast<llama_pos>(keep), -1)) {
            forgetContext();
            return 0;
        }
        m_held.resize(keep);
        return static_cast<int>(keep);
    }
    void sendPiece(quint64 id, const QString &text)
    {
        LlamaRuntime *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner, id, text] { Q_EMIT owner->piece(id, text); }, Qt::QueuedConnection);
    }
    void finish(quint64 id, const LlamaFailure &failure)
    {
        LlamaRuntime *owner = m_owner;
        QMetaObject::invokeMethod(
            owner,
            [owner, id, failure] {
                const QString error =
                    failure.key.isEmpty() ? QString() : AppLocalizations::instance().format(failure.key, failure.args);
                Q_EMIT owner->finished(id, error);
            },
            Qt::QueuedConnection);
    }
    static bool abortRequested(void *data)
    {
        auto *worker = static_cast<LlamaWorker *>(data);
        return worker->m_owner->isCancelled(worker->m_running.load());
    }

    LlamaRuntime *m_owner;
    llama_model *m_model = nullptr;
    llama_context *m_ctx = nullptr;
    ggml_threadpool *m_pool = nullptr; // the context's threads
    mtmd_context *m_vision = nullptr;  // the projector, loaded with the first picture
    QString m_path;
    QString m_visionPath;
    int m_contextSize = 0;
    int m_threads = 0;
    // The tokens the context's memory holds, in order: the last prompt and the
    // reply tokens read after it.
    std::vector<llama_token> m_held;
    std::atomic<quint64> m_running{0};
};

bool LlamaWorker::ensureLoaded(const LlamaRuntime::Request &request, LlamaFailure &failure)
{
    static const bool backendReady = [] {
        llama_log_set(llamaRuntimeLog, nullptr);
        mtmd_helper_log_set(llamaRuntimeLog, nullptr);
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
            failure = {QStringLiteral("onDeviceModelLoadFailed"), {{QStringLiteral("path"), request.modelPath}}};
            return false;
        }
        m_path = request.modelPath;
        m_owner->m_loaded = true;
    }
    if (m_ctx && (m_contextSize != request.contextSize || m_threads != request.threads)) freeContext();
    if (!m_ctx) {
        llama_context_params params = llama_context_default_params();
        params.n_ctx = static_cast<uint32_t>(request.contextSize);
        params.n_threads = request.threads;
        params.n_threads_batch = request.threads;
        params.abort_callback = &LlamaWorker::abortRequested;
        params.abort_callback_data = this;
        m_ctx = llama_init_from_model(m_model, params);
        if (!m_ctx) {
            failure = {QStringLiteral("onDeviceContextFailed"), {{QStringLiteral("tokens"), request.contextSize}}};
            return false;
        }
        // One pool of threads for the context's life, as llama-server keeps:
        // without it llama.cpp starts and joins its threads for every token.
        ggml_threadpool_params pool = ggml_threadpool_params_default(request.threads);
        m_pool = ggml_threadpool_new(&pool);
        if (m_pool) llama_attach_threadpool(m_ctx, m_pool, nullptr);
        m_contextSize = request.contextSize;
        m_threads = request.threads;
    }
    return true;
}

bool LlamaWorker::ensureVision(const LlamaRuntime::Request &request, LlamaFailure &failure)
{
    if (!request.projectorPath || request.projectorPath->isEmpty()) {
        failure = {QStringLiteral("onDeviceImagesNeedProjector"), {}};
        return false;
    }
    if (m_vision && m_visionPath == *request.projectorPath) return true;
    if (m_vision) mtmd_free(m_vision);
    m_vision = nullptr;
    m_visionPath.clear();
    const QByteArray marker = LlamaRuntime::imageMarker().toUtf8();
    mtmd_context_params params = mtmd_context_params_default();
    params.use_gpu = true;
    params.print_timings = false;
    params.n_threads = request.threads;
    params.media_marker = marker.constData();
    params.warmup = false;
    m_vision = mtmd_init_from_file(QFile::encodeName(*request.projectorPath).constData(), m_model, params);
    if (!m_vision || !mtmd_support_vision(m_vision)) {
        if (m_vision) mtmd_free(m_vision);
        m_vision = nullptr;
        failure = {QStringLiteral("onDeviceProjectorLoadFailed"), {{QStringLiteral("path"), *request.projectorPath}}};
        return false;
    }
    m_visionPath = *request.projectorPath;
    return true;
}

std::optional<int> LlamaWorker::readWithImages(quint64 id, const LlamaRuntime::Request &request,
                                               const std::string &prompt, LlamaFailure &failure)
{
    if (!ensureVision(request, failure)) return std::nullopt;
    std::vector<LlamaBitmap> bitmaps;
    for (const QByteArray &bytes : request.images) {
        LlamaBitmap bitmap = llamaBitmapFrom(bytes);
        if (!bitmap) {
            failure = {QStringLiteral("onDeviceImageUnreadable"), {}};
            return std::nullopt;
        }
        bitmaps.push_back(std::move(bitmap));
    }
    std::vector<const mtmd_bitmap *> parts;
    for (const LlamaBitmap &b : bitmaps)
        parts.push_back(b.get());
    LlamaChunks chunks(mtmd_input_chunks_init(), &mtmd_input_chunks_free);
    mtmd_input_text text{};
    text.text = prompt.c_str();
    text.text_len = prompt.size();
    text.add_special = true;
    text.parse_special = true;
    if (mtmd_tokenize(m_vision, chunks.get(), &text, parts.data(), parts.size()) != 0) {
        failure = {QStringLiteral("onDeviceImageUnreadable"), {}};
        return std::nullopt;
    }
    const int contextSize = static_cast<int>(llama_n_ctx(m_ctx));
    const auto length = static_cast<int>(mtmd_helper_get_n_pos(chunks.get()));
    if (length >= contextSize - 1) {
        failure = {QStringLiteral("onDeviceChatTooLong"), {{QStringLiteral("tokens"), contextSize}}};
        return std::nullopt;
    }
    forgetContext();
    llama_pos next = 0;
    const int32_t rc = mtmd_helper_eval_chunks(m_vision, m_ctx, chunks.get(), 0, 0,
                                               static_cast<int32_t>(llama_n_batch(m_ctx)), true, &next);
    if (m_owner->isCancelled(id)) return std::nullopt;
    if (rc != 0) {
        failure = {QStringLiteral("onDeviceChatReadFailed"), {{QStringLiteral("code"), rc}}};
        return std::nullopt;
    }
    return static_cast<int>(next);
}

void LlamaWorker::generate(quint64 id, const LlamaRuntime::Request &request)
{
    m_running = id;
    const auto done = [this, id](const LlamaFailure &failure) {
        m_running = 0;
        finish(id, failure);
    };
    const auto fail = [&done](const char *key, QVariantMap args = {}) {
        done({QString::fromLatin1(key), std::move(args)});
    };
    if (m_owner->isCancelled(id)) return done({});
    LlamaFailure failure;
    if (!ensureLoaded(request, failure)) return done(failure);

    // The prompt through the chat template (the model's own unless overridden),
    // run by the Jinja engine; a template it cannot run goes to llama.cpp, which
    // recognises the common template families, with ChatML standing in for one
    // it does not know.
    const llama_vocab *vocab = llama_model_get_vocab(m_model);
    const char *modelTemplate = llama_model_chat_template(m_model, nullptr);
    const QString templateText =
        request.chatTemplate ? *request.chatTemplate : QString::fromUtf8(modelTemplate ? modelTemplate : "");
    std::string prompt;
    if (std::optional<QString> rendered =
            LlamaRuntime::renderChatTemplate(templateText, request.messages, tokenText(vocab, llama_vocab_bos(vocab)),
                                             tokenText(vocab, llama_vocab_eos(vocab)))) {
        prompt = rendered->toStdString();
        // Reading the prompt adds the model's BOS itself: one written by the template would double it.
        const std::string bos = tokenText(vocab, llama_vocab_bos(vocab)).toStdString();
        if (llama_vocab_get_add_bos(vocab) && !bos.empty() && prompt.compare(0, bos.size(), bos) == 0)
            prompt.erase(0, bos.size());
    } else {
        std::vector<std::string> roles, contents;
        for (const LlamaRuntime::Message &m : request.messages) {
            roles.push_back(m.role.toStdString());
            contents.push_back(m.content.value_or(QString()).toStdString());
        }
        std::vector<llama_chat_message> chat;
        for (size_t i = 0; i < roles.size(); ++i)
            chat.push_back({roles[i].c_str(), contents[i].c_str()});
        const std::string overrideTemplate = request.chatTemplate.value_or(QString()).toStdString();
        const char *tmpl = request.chatTemplate ? overrideTemplate.c_str() : modelTemplate;
        int32_t length = llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, nullptr, 0);
        if (length < 0) {
            tmpl = nullptr;
            length = llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, nullptr, 0);
        }
        if (length < 0) return fail("onDevicePromptFormatFailed");
        prompt.assign(static_cast<size_t>(length) + 1, '\0');
        llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, prompt.data(), length + 1);
        prompt.resize(static_cast<size_t>(length));
    }
    {
        QMutexLocker lock(&m_owner->m_promptLock);
        m_owner->m_lastPrompt = QString::fromStdString(prompt);
    }

    const int contextSize = static_cast<int>(llama_n_ctx(m_ctx));
    int position = 0;
    if (!request.images.isEmpty()) {
        // Pictures go through the projector, which reads the text around them too.
        const std::optional<int> read = readWithImages(id, request, prompt, failure);
        if (!read) return done(failure);
        position = *read;
        // Picture positions hold no token: a later prompt keeps none of them.
        m_held.assign(static_cast<size_t>(position), LLAMA_TOKEN_NULL);
    } else {
        const int32_t count =
            -llama_tokenize(vocab, prompt.data(), static_cast<int32_t>(prompt.size()), nullptr, 0, true, true);
        std::vector<llama_token> tokens(static_cast<size_t>(std::max(count, 0)));
        if (count <= 0 || llama_tokenize(vocab, prompt.data(), static_cast<int32_t>(prompt.size()), tokens.data(),
                                         count, true, true) < 0)
            return fail("onDeviceTokenizerFailed");
        if (count >= contextSize - 1) return fail("onDeviceChatTooLong", {{QStringLiteral("tokens"), contextSize}});

        const int batch = static_cast<int>(llama_n_batch(m_ctx));
        for (int at = keepCommonPrefix(tokens); at < count; at += batch) {
            const int n = std::min(batch, count - at);
            const int32_t rc = llama_decode(m_ctx, llama_batch_get_one(tokens.data() + at, n));
            if (rc == 0)
                m_held.insert(m_held.end(), tokens.begin() + at, tokens.begin() + at + n);
            else
                forgetContext(); // an aborted read may leave part of it behind
            if (m_owner->isCancelled(id)) return done({});
            if (rc != 0) return fail("onDeviceChatReadFailed", {{QStringLiteral("code"), rc}});
        }
        position = count;
    }

    llama_sampler *sampler = newLlamaSampler(request, llama_vocab_n_tokens(vocab));

    std::string pending;
    for (int produced = 0; produced < request.maxTokens && position < contextSize; ++produced) {
        if (m_owner->isCancelled(id)) break;
        llama_token token = llama_sampler_sample(sampler, m_ctx, -1);
        if (llama_vocab_is_eog(vocab, token)) break;
        appendLlamaPiece(vocab, token, pending);
        const size_t ready = completeUtf8Length(pending);
        if (ready > 0) {
            sendPiece(id, QString::fromUtf8(pending.data(), static_cast<qsizetype>(ready)));
            pending.erase(0, ready);
        }
        // The last token of the limit is not read: nothing samples after it.
        if (produced + 1 >= request.maxTokens) break;
        const int32_t rc = llama_decode(m_ctx, llama_batch_get_one(&token, 1));
        ++position;
        if (rc == 0)
            m_held.push_back(token);
        else
            forgetContext();
        if (m_owner->isCancelled(id)) break;
        if (rc != 0) {
            llama_sampler_free(sampler);
            return fail("onDeviceGenerationFailed", {{QStringLiteral("code"), rc}});
        }
    }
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
        m_cancelledUpTo = m_nextId;
    }
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

bool LlamaRuntime::isCancelled(quint64 id) const
{
    QMutexLocker lock(&m_cancelLock);
    return id <= m_cancelledUpTo || m_cancelled.contains(id);
}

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
        m_cancelledUpTo = m_nextId;
        m_cancelled.clear();
    }
    const quint64 ticket = ++m_nextUnload;
    LlamaWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, ticket] { worker->unloadModel(ticket); }, Qt::QueuedConnection);
    for (;;) {
        const auto [done] = co_await NextSignal(this, &LlamaRuntime::unloaded);
        if (done >= ticket) co_return;
    }
}

QString LlamaRuntime::lastPromptForTesting() const
{
    QMutexLocker lock(&m_promptLock);
    return m_lastPrompt;
}

QString LlamaRuntime::imageMarker()
{
    // Not the projector's usual marker, so text a user types cannot stand in
    // for a picture (the endpoint removes this one from message texts).
    return QStringLiteral("<__parvel_image__>");
}

QString LlamaRuntime::readChatTemplate(const QString &path)
{
    gguf_init_params params{};
    params.no_alloc = true;
    params.ctx = nullptr;
    gguf_context *file = gguf_init_from_file(QFile::encodeName(path).constData(), params);
    if (!file) return {};
    QString text;
    const int64_t key = gguf_find_key(file, "tokenizer.chat_template");
    if (key >= 0 && gguf_get_kv_type(file, key) == GGUF_TYPE_STRING)
        text = QString::fromUtf8(gguf_get_val_str(file, key));
    gguf_free(file);
    return text;
}
