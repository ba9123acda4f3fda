#include "widgets/CopyMark.h"

#include <QTimer>

void CopyMark::setInterval(int ms)
{
    if (ms == m_interval) return;
    m_interval = ms;
    Q_EMIT intervalChanged();
}

void CopyMark::mark()
{
    setCopied(true);
    ++m_pending;
    Q_EMIT pendingResetsChanged();
    // Owned by this object: a control that leaves the screen takes its resets along.
    QTimer::singleShot(m_interval, this, [this] {
        --m_pending;
        Q_EMIT pendingResetsChanged();
        setCopied(false);
    });
}

void CopyMark::setCopied(bool copied)
{
    if (copied == m_copied) return;
    m_copied = copied;
    Q_EMIT copiedChanged();
}
