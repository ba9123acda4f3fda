#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QAbstractItemModel;
class QQmlComponent;

// The block items of one message, one per row of its block model, stacked from
// top to bottom. A long reply has thousands of blocks, and Qt Quick visits
// every item in the scene whenever the reply moves (each frame while it
// streams, as the list keeps its end in view), so blocks far outside the
// window leave the scene and come back when they near it; farther still they
// are released and made again when they near it, so a reply of any length
// holds about as many items (and the script engine's collector, which visits
// every item, takes as long) as a short one. They keep their size and place
// while away, so nothing jumps.
//
// The delegate of a row is chosen by its kind role: `delegates` maps a kind
// (as text) to a Component, `defaultDelegate` serves the rest. Each role is
// given to the item as the property of the same name, when it has one.
//
// While `paced` (a reply streaming in), new blocks are made only for a few
// milliseconds per frame and the rest in the frames after, in row order: a
// chunk that brings a heading, a list and code at once would otherwise make
// all of them in one frame and drop it.
class BlockColumn : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QAbstractItemModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString kindRole READ kindRole WRITE setKindRole NOTIFY delegatesChanged)
    Q_PROPERTY(QVariantMap delegates READ delegates WRITE setDelegates NOTIFY delegatesChanged)
    Q_PROPERTY(QQmlComponent *defaultDelegate READ defaultDelegate WRITE setDefaultDelegate NOTIFY delegatesChanged)
    Q_PROPERTY(bool paced READ paced WRITE setPaced NOTIFY pacedChanged)

public:
    explicit BlockColumn(QQuickItem *parent = nullptr);
    ~BlockColumn() override;

    QAbstractItemModel *model() const { return m_model; }
    void setModel(QAbstractItemModel *model);
    const QString &kindRole() const { return m_kindRole; }
    void setKindRole(const QString &role);
    const QVariantMap &delegates() const { return m_delegates; }
    void setDelegates(const QVariantMap &delegates);
    QQmlComponent *defaultDelegate() const { return m_defaultDelegate; }
    void setDefaultDelegate(QQmlComponent *component);
    bool paced() const { return m_paced; }
    void setPaced(bool paced);

    // The block item of a row, in the scene or not; a released one is made
    // again (for tests).
    Q_INVOKABLE QQuickItem *blockAt(int row);
    // How many blocks exist now, in the scene or not (for tests and benchmarks).
    Q_INVOKABLE int liveBlockCount() const;
    // How many blocks are in the scene now (for tests and benchmarks).
    Q_INVOKABLE int shownBlockCount() const;
    // How many rows wait for a later frame to get their block, and the first
    // of them, -1 when none waits (for tests).
    Q_INVOKABLE int waitingBlockCount() const;
    Q_INVOKABLE int firstWaitingRow() const;

Q_SIGNALS:
    void modelChanged();
    void delegatesChanged();
    void pacedChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;

private:
    void rebuild();
    void clearBlocks();
    void insertBlocks(int first, int last);
    void removeBlocks(int first, int last);
    void updateBlocks(int first, int last, const QList<int> &roles);
    QQuickItem *createBlock(int row);
    void releaseBlock(qsizetype row);
    QQuickItem *restoreBlock(qsizetype row);
    // Whether a row lies in the area drawn around the window.
    bool isNear(qsizetype row) const;
    QQmlComponent *delegateFor(int row) const;
    void blockResized(QQuickItem *item);
    void layoutFrom(qsizetype from);
    void watchWindow(QQuickWindow *window);
    // Puts the blocks near the window's visible area into the scene and takes
    // the rest out; does nothing while that area moved less than a quarter of
    // the window's height, unless `force`.
    void updateCulling(bool force);
    void setShown(QQuickItem *item, bool shown);
    // Makes the blocks of waiting rows, in row order: through row `through`
    // whatever the time; without it, while paced until this frame's time is
    // spent (at least one), else all of them.
    void makeWaiting(qsizetype through = -1);
    bool frameTimeLeft() const;

    QPointer<QAbstractItemModel> m_model;
    QString m_kindRole = QStringLiteral("kind");
    QVariantMap m_delegates;
    QPointer<QQmlComponent> m_defaultDelegate;
    QList<QQuickItem *> m_blocks; // by row; null where a row has no delegate or was released
    QList<bool> m_released;       // by row: its block was released while far away
    QList<bool> m_waiting;        // by row: its block is still to be made (paced)
    qint64 m_frameSpentNs = 0;    // making blocks since the last frame was laid out
    QList<qreal> m_tops;          // by row, as last laid out
    QList<qreal> m_heights;       // by row, as last laid out
    qsizetype m_dirtyFrom = 0;    // the first row whose place may be stale
    QList<QMetaObject::Connection> m_modelConnections;
    QMetaObject::Connection m_frame;
    qreal m_cullTop = 0;
    qreal m_cullBottom = 0;
    bool m_culled = false;
    bool m_complete = false;
    bool m_paced = false;
};
