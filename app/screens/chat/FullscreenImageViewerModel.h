#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The paged viewer of pictures given by address: which page shows and its counter.
class FullscreenImageViewerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QStringList urls READ urls NOTIFY urlsChanged)
    // The page opened at (the asked index, clamped to the list).
    Q_PROPERTY(int startIndex READ startIndex NOTIFY urlsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    // "2 / 5"; empty with a single picture.
    Q_PROPERTY(QString counter READ counter NOTIFY currentIndexChanged)

public:
    explicit FullscreenImageViewerModel(QObject *parent = nullptr);

    QStringList urls() const { return m_urls; }
    int startIndex() const { return m_start; }
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    QString counter() const;

    // False for an empty list (nothing opens); otherwise the list and the page,
    // clamped to the list.
    Q_INVOKABLE bool open(int initialIndex, const QStringList &urls);

Q_SIGNALS:
    void urlsChanged();
    void currentIndexChanged();

private:
    QStringList m_urls;
    int m_start = 0;
    int m_current = 0;
};
