/*
 * Holds the list and current page of a picture viewer; open() loads both, setCurrentIndex() moves
 * within them, and both clamp an index outside the list.
 */
#include "FullscreenImageViewerModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

FullscreenImageViewerModel::FullscreenImageViewerModel(QObject *parent) : QObject(parent) {}

void FullscreenImageViewerModel::setCurrentIndex(int index)
{
    if (m_urls.isEmpty()) return;
    index = std::clamp(index, 0, int(m_urls.size()) - 1);
    if (index == m_current) return;
    m_current = index;
    Q_EMIT currentIndexChanged();
}

QString FullscreenImageViewerModel::counter() const
{
    if (m_urls.size() <= 1) return {};
    return QString::number(m_current + 1) + u" / "_s + QString::number(m_urls.size());
}

bool FullscreenImageViewerModel::open(int initialIndex, const QStringList &urls)
{
    if (urls.isEmpty()) return false;
    m_start = std::clamp(initialIndex, 0, int(urls.size()) - 1);
    m_urls = urls;
    Q_EMIT urlsChanged();
    // Set after urlsChanged, so an index a view writes back while reloading is overridden by the
    // start page.
    m_current = m_start;
    Q_EMIT currentIndexChanged();
    return true;
}
