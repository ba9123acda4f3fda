#pragma once

#include "utils/DebugPrint.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <deque>
#include <functional>

// The most recent log lines of the process, already redacted. Every Qt message
// (ours and Qt's own) passes through the hook installed by install(): it is
// redacted first, then handed to the previous handler (the console) and kept.
class DebugLogBuffer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 800;

    static DebugLogBuffer &instance();

    // Installs the message hook once; later calls do nothing.
    void install();
    bool isInstalled() const { return m_installed; }

    void addLine(const QString &text);
    QStringList lines() const;
    void clear();

    // Listeners without arguments, called in order after every change.
    int addListener(std::function<void()> listener);
    void removeListener(int id);

Q_SIGNALS:
    void changed();

private:
    DebugLogBuffer() = default;
    void notify();

    mutable QMutex m_mutex;
    std::deque<QString> m_entries;
    QList<QPair<int, std::function<void()>>> m_listeners;
    int m_nextListenerId = 1;
    bool m_installed = false;
};
