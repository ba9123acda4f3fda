#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the application the ordinary way when the session asks it to: a
// desktop's log-out sends SIGTERM, a terminal's close SIGHUP, Ctrl+C SIGINT.
// The signal handler only writes a byte; the event loop then quits, so the
// quit steps (the settings saved, the llama-server child stopped) run and the
// exit code is 0.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers for this process; one instance at a time.
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    void quitRequested(int signal);

private:
    void onReadable();
    QSocketNotifier *m_notifier = nullptr;
};
