#include "services/logging/DebugLogBuffer.h"

#include "utils/LogRedaction.h"

#include <QCoreApplication>
#include <QThread>

namespace
{

QtMessageHandler g_previous = nullptr;

void logHook(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Redaction may itself print (never expected); a re-entrant call goes straight out.
    static thread_local bool inside = false;
    if (inside) {
        if (g_previous) g_previous(type, context, message);
        return;
    }
    inside = true;
    const QString cleaned = redactLogSecrets(message);
    if (g_previous) g_previous(type, context, cleaned);
    if (!cleaned.isEmpty()) DebugLogBuffer::instance().addLine(cleaned);
    inside = false;
}

} // namespace

DebugLogBuffer &DebugLogBuffer::instance()
{
    static DebugLogBuffer *buffer = new DebugLogBuffer; // lives as long as the process, hook included
    return *buffer;
}

void DebugLogBuffer::install()
{
    if (m_installed) return;
    m_installed = true;
    g_previous = qInstallMessageHandler(logHook);
}

void DebugLogBuffer::addLine(const QString &text)
{
    if (text.isEmpty()) return;
    const QString cleaned = redactLogSecrets(text);
    if (cleaned.isEmpty()) return;
    {
        // Qt and worker threads log too; the queue is the one shared piece.
        QMutexLocker lock(&m_mutex);
        if (m_entries.size() >= kMaxEntries) m_entries.pop_front();
        m_entries.push_back(cleaned);
    }
    notify();
}

QStringList DebugLogBuffer::lines() const
{
    QMutexLocker lock(&m_mutex);
    return QStringList(m_entries.begin(), m_entries.end());
}

void DebugLogBuffer::clear()
{
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
    }
    notify();
}

int DebugLogBuffer::addListener(std::function<void()> listener)
{
    const int id = m_nextListenerId++;
    m_listeners.append({id, std::move(listener)});
    return id;
}

void DebugLogBuffer::removeListener(int id)
{
    m_listeners.removeIf([id](const auto &entry) { return entry.first == id; });
}

void DebugLogBuffer::notify()
{
    // Listeners and QML live on the main thread; lines from other threads are announced there.
    if (QCoreApplication::instance() && QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { notify(); }, Qt::QueuedConnection);
        return;
    }
    const auto copy = m_listeners;
    for (const auto &entry : copy)
        entry.second();
    Q_EMIT changed();
}
