#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// The App's ends of the two pipes to one speech worker: its standard input
// and output. A request is written at once, from the call that sends it (a
// pipe that is full takes the rest when the worker has read); replies are
// read as they arrive. The worker process itself is started and ended by
// QProcess, whose own channels the worker does not use: going through them
// cost every request a turn of the event loop before it reached the worker.
class SpeechWorkerPipes : public QObject
{
    Q_OBJECT
public:
    explicit SpeechWorkerPipes(QObject *parent = nullptr);
    ~SpeechWorkerPipes() override;

    // Makes the pipes; false when the system refuses.
    bool open();
    // The worker's ends, to put on its standard input and output in the
    // child (see attachChild), and closed here once it has started.
    int childInput() const { return m_childIn; }
    int childOutput() const { return m_childOut; }
    void closeChildEnds();
    // Runs in the child between fork and exec (async-signal-safe): the
    // worker's ends become its standard input and output.
    static void attachChild(int input, int output);

    // Sends bytes in order after everything sent before; false once the
    // worker's input is closed or broken.
    bool write(const QByteArray &bytes);
    // Ends the worker's input (it reads the end of its requests).
    void closeWrite();
    // Stops reading the worker's output (a worker that still writes gets a
    // broken pipe).
    void closeRead();
    // Everything the worker has written so far and not yet read (empty when
    // nothing waits); atEnd() once its output has closed.
    QByteArray readAvailable();
    bool atEnd() const { return m_readFd < 0; }

Q_SIGNALS:
    // More of the worker's output can be read.
    void readable();

private:
    bool flush();

    int m_readFd = -1;
    int m_writeFd = -1;
    int m_childIn = -1;
    int m_childOut = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    // What the full pipe has not taken yet.
    QByteArray m_pending;
    qsizetype m_pendingFrom = 0;
};
