#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <coroutine>
#include <memory>
#include <optional>

class QThread;
class ModelDownloadTransferWorker;
struct ModelDownloadTransferShared;

// Why a transfer ended without its file; the download service turns it into
// the sentence the user sees.
enum class ModelDownloadFailure {
    none,
    closed,           // close() ended it
    tooManyRedirects, //
    redirectRefused,  // detail: the refused URL
    insecureRedirect, // HTTPS to plain HTTP
    httpStatus,       // detail: the status code
    writeFailed,      // detail: the file's error text
    timedOut,         // no answer within the connect time-out
    network,          // detail: the network layer's text
    incomplete,       // the body ended before its announced size
    unsupportedUrl,   // detail: the URL, which is not http(s)
};

// What a transfer knows so far. The worker thread writes it; the UI thread
// reads a copy after each pulse.
struct ModelDownloadTransferState {
    bool bodyStarted = false;
    // Bytes the partial file held when the body began (0 after a start-over).
    qint64 offset = 0;
    // Body bytes written to the partial file since.
    qint64 received = 0;
    std::optional<qint64> total;
    bool finished = false;
    ModelDownloadFailure failure = ModelDownloadFailure::none;
    QString detail;
};

// One HTTP download into a partial file, run on a thread of its own so that
// the UI thread only sees a few progress pulses a second. The worker resolves
// redirects against the request, resumes with Range guarded by If-Range (a
// changed validator starts over) and writes the body in large blocks.
// Lives on the UI thread; after close() returns the worker touches no file.
class ModelDownloadTransfer : public QObject
{
public:
    struct Request {
        QUrl url;
        QString partialPath;
        QString validatorPath;
        qint64 offset = 0;
        QString validator;
        int connectTimeoutMs = 30000;
        int maxRedirects = 6;
    };

    ModelDownloadTransfer();
    ~ModelDownloadTransfer() override;
    ModelDownloadTransfer(const ModelDownloadTransfer &) = delete;
    ModelDownloadTransfer &operator=(const ModelDownloadTransfer &) = delete;

    void start(const Request &request);
    void close();
    ModelDownloadTransferState state() const;

    // Resumes the awaiting coroutine at the next pulse: progress (at most every
    // 100 ms), the start of the body, or the end. Always queued, so a close()
    // never re-enters its caller.
    struct Pulse {
        ModelDownloadTransfer *transfer;
        bool await_ready() const { return transfer->m_unseenPulse; }
        void await_suspend(std::coroutine_handle<> handle) { transfer->m_waiter = handle; }
        void await_resume() const { transfer->m_unseenPulse = false; }
    };
    Pulse nextPulse() { return Pulse{this}; }

private:
    friend class ModelDownloadTransferWorker;
    void deliverPulse();

    std::shared_ptr<ModelDownloadTransferShared> m_shared;
    std::unique_ptr<QThread> m_thread;
    ModelDownloadTransferWorker *m_worker = nullptr; // lives on m_thread, deleted when it ends
    std::coroutine_handle<> m_waiter;
    bool m_unseenPulse = false;
};
