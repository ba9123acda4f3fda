#pragma once

#include <QString>
#include <QUrl>

#include <memory>

class QProcess;

// A real llama.cpp server for integration tests: llama-server with the tiny
// random-weight model that scripts/test-peers.sh builds into its cache. It
// listens on a free 127.0.0.1 port and is stopped when the peer goes away.
//
//     LlamaServerPeer peer;
//     if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason();
//     ASSERT_TRUE(peer.start()) << peer.errorText();
//     ... talk to peer.baseUrl() ...
class LlamaServerPeer
{
public:
    LlamaServerPeer();
    ~LlamaServerPeer();
    LlamaServerPeer(const LlamaServerPeer &) = delete;
    LlamaServerPeer &operator=(const LlamaServerPeer &) = delete;

    // Paths from PARVEL_LLAMA_SERVER / PARVEL_LLAMA_MODEL, else from the files
    // that scripts/test-peers.sh leaves in its cache (PARVEL_PEERS_DIR,
    // default ~/.cache/parvel-peers). Empty when unknown or missing.
    static QString serverPath();
    static QString modelPath();
    // The tiny vision projector that fits modelPath()'s model
    // (PARVEL_LLAMA_MMPROJ, else "llama-mmproj.path" in the cache).
    static QString projectorPath();
    static bool isAvailable();
    static QString unavailableReason();
    // Shared with the other peers: a path from the environment or from a file
    // in the peers' cache; a free port on 127.0.0.1.
    static QString peerPath(const char *envName, const QString &pathFile);
    static int freeLoopbackPort();

    // Starts the server and waits until /health answers 200 (at most
    // `timeoutMs`). Extra arguments go to llama-server as they are.
    bool start(const QStringList &extraArguments = {}, int timeoutMs = 60000);
    // Router mode: no model loaded up front; the server serves the models of
    // the model's folder by name (the file name without ".gguf") and refuses others.
    bool startRouter(int timeoutMs = 60000);
    void stop();
    bool isRunning() const;

    int port() const { return m_port; }
    QUrl baseUrl() const;             // http://127.0.0.1:PORT
    QString modelAlias() const;       // the model name the server reports
    static QString routerModelName(); // the model's name in router mode
    const QString &errorText() const { return m_error; }
    QString output() const; // what the server printed so far

private:
    bool launch(const QStringList &args, int timeoutMs);

    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_error;
};

// One peer for a whole test suite: started in SetUpTestSuite (when a server is
// available), stopped in TearDownTestSuite; a failed start keeps its reason.
class SuiteLlamaServerPeer
{
public:
    void start()
    {
        if (!LlamaServerPeer::isAvailable()) return;
        m_peer = std::make_unique<LlamaServerPeer>();
        if (!m_peer->start()) m_startError = m_peer->errorText();
    }
    void stop() { m_peer.reset(); }
    bool isRunning() const { return m_peer && m_peer->isRunning(); }
    const QString &startError() const { return m_startError; }
    LlamaServerPeer *operator->() const { return m_peer.get(); }
    LlamaServerPeer &operator*() const { return *m_peer; }

private:
    std::unique_ptr<LlamaServerPeer> m_peer;
    QString m_startError;
};
