#include "BlockColumn.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace
{

// A column shorter than this many window heights keeps every block in the
// scene: it costs little to draw and culling would only add work.
constexpr qreal kCullFromWindowHeights = 3.0;
// Blocks drawn: the window and one window height on each side. Blocks kept:
// this many window heights on each side; beyond, they are released.
constexpr qreal kDrawnWindowHeights = 1.0;
constexpr qreal kKeptWindowHeights = 3.0;
// While paced, the time a frame may spend making new blocks: with the rest
// of a streaming frame's work it stays well within 60 Hz.
constexpr qint64 kPacedNsPerFrame = 4'000'000;

} // namespace

BlockColumn::BlockColumn(QQuickItem *parent) : QQuickItem(parent) {}

BlockColumn::~BlockColumn()
{
    for (const auto &c : std::as_const(m_modelConnections))
        disconnect(c);
    clearBlocks();
}

void BlockColumn::setModel(QAbstractItemModel *model)
{
    if (model == m_model) return;
    for (const auto &c : std::as_const(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();
    m_model = model;
    if (model) {
        m_modelConnections = {
            connect(model, &QAbstractItemModel::rowsInserted, this,
                    [this](const QModelIndex &, int first, int last) { insertBlocks(first, last); }),
            connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                    [this](const QModelIndex &, int first, int last) { removeBlocks(first, last); }),
            connect(model, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                        updateBlocks(from.row(), to.row(), roles);
                    }),
            connect(model, &QAbstractItemModel::modelReset, this, &BlockColumn::rebuild),
            connect(model, &QAbstractItemModel::layoutChanged, this, &BlockColumn::rebuild),
            connect(model, &QObject::destroyed, this, [this] { clearBlocks(); }),
        };
    }
    rebuild();
    Q_EMIT modelChanged();
}

void BlockColumn::setKindRole(const QString &role)
{
    if (role == m_kindRole) return;
    m_kindRole = role;
    rebuild();
    Q_EMIT delegatesChanged();
}

void BlockColumn::setDelegates(const QVariantMap &delegates)
{
    m_delegates = delegates;
    rebuild();
    Q_EMIT delegatesChanged();
}

void BlockColumn::setPaced(bool paced)
{
    if (paced == m_paced) return;
    m_paced = paced;
    // A finished reply shows all of itself at once.
    if (!paced && m_waiting.contains(true)) {
        const qsizetype first = m_waiting.indexOf(true);
        makeWaiting();
        layoutFrom(first);
        polish();
    }
    Q_EMIT pacedChanged();
}

void BlockColumn::setDefaultDelegate(QQmlComponent *component)
{
    if (component == m_defaultDelegate) return;
    m_defaultDelegate = component;
    rebuild();
    Q_EMIT delegatesChanged();
}

QQuickItem *BlockColumn::blockAt(int row)
{
    if (row < 0 || row >= m_blocks.size()) return nullptr;
    if (!m_blocks[row] && m_released[row] && restoreBlock(row) && m_culled) setShown(m_blocks[row], isNear(row));
    if (!m_blocks[row] && m_waiting[row]) {
        // Asked for now, so made now, with every waiting row above it.
        const qsizetype first = m_waiting.indexOf(true);
        makeWaiting(row);
        layoutFrom(first);
        polish();
        if (m_blocks[row] && m_culled) setShown(m_blocks[row], isNear(row));
    }
    return m_blocks[row];
}

int BlockColumn::liveBlockCount() const
{
    return int(std::count_if(m_blocks.cbegin(), m_blocks.cend(), [](QQuickItem *item) { return item != nullptr; }));
}

int BlockColumn::waitingBlockCount() const
{
    return int(m_waiting.count(true));
}

int BlockColumn::firstWaitingRow() const
{
    return int(m_waiting.indexOf(true));
}

int BlockColumn::shownBlockCount() const
{
    int shown = 0;
    for (QQuickItem *item : m_blocks)
        if (item && item->parentItem() == this) ++shown;
    return shown;
}

void BlockColumn::componentComplete()
{
    QQuickItem::componentComplete();
    m_complete = true;
    rebuild();
}

void BlockColumn::rebuild()
{
    // Until the whole QML object is set up, the delegates may still be missing.
    if (!m_complete) return;
    clearBlocks();
    if (m_model && m_model->rowCount() > 0) insertBlocks(0, m_model->rowCount() - 1);
}

void BlockColumn::clearBlocks()
{
    const QList<QQuickItem *> blocks = std::exchange(m_blocks, {});
    m_released.clear();
    m_waiting.clear();
    m_tops.clear();
    m_heights.clear();
    m_dirtyFrom = 0;
    for (QQuickItem *item : blocks) {
        if (!item) continue;
        disconnect(item, nullptr, this, nullptr);
        item->setParentItem(nullptr);
        item->deleteLater();
    }
    if (m_complete) setImplicitHeight(0);
}

QQmlComponent *BlockColumn::delegateFor(int row) const
{
    const QHash<int, QByteArray> roles = m_model->roleNames();
    const int kindRole = roles.key(m_kindRole.toUtf8(), -1);
    if (kindRole >= 0) {
        const QString kind = m_model->data(m_model->index(row, 0), kindRole).toString();
        const auto it = m_delegates.constFind(kind);
        if (it != m_delegates.constEnd())
            if (auto *component = qobject_cast<QQmlComponent *>(it->value<QObject *>())) return component;
    }
    return m_defaultDelegate;
}

QQuickItem *BlockColumn::createBlock(int row)
{
    QQmlComponent *component = delegateFor(row);
    if (!component) return nullptr;
    QElapsedTimer spent;
    spent.start();
    const auto account = qScopeGuard([&] { m_frameSpentNs += spent.nsecsElapsed(); });
    QQmlContext *context = component->creationContext();
    if (!context) context = qmlContext(this);
    QObject *object = component->beginCreate(context);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        delete object;
        return nullptr;
    }
    // Every role the block declares as a property, set before the block is
    // complete (they are its required properties).
    QVariantMap initial;
    const QModelIndex index = m_model->index(row, 0);
    const QHash<int, QByteArray> roles = m_model->roleNames();
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
        if (item->metaObject()->indexOfProperty(it.value().constData()) >= 0)
            initial.insert(QString::fromUtf8(it.value()), m_model->data(index, it.key()));
    component->setInitialProperties(item, initial);
    item->setParent(this);
    item->setParentItem(this);
    component->completeCreate();
    connect(item, &QQuickItem::heightChanged, this, [this, item] { blockResized(item); });
    return item;
}

void BlockColumn::releaseBlock(qsizetype row)
{
    QQuickItem *item = std::exchange(m_blocks[row], nullptr);
    if (!item) return;
    m_released[row] = true;
    disconnect(item, nullptr, this, nullptr);
    item->setParentItem(nullptr);
    item->deleteLater();
}

QQuickItem *BlockColumn::restoreBlock(qsizetype row)
{
    m_released[row] = false;
    QQuickItem *item = createBlock(int(row));
    m_blocks[row] = item;
    if (!item) return nullptr;
    item->setY(m_tops[row]);
    // Its content may have changed while it was away.
    if (item->height() != m_heights[row]) blockResized(item);
    return item;
}

bool BlockColumn::isNear(qsizetype row) const
{
    return m_tops[row] + m_heights[row] >= m_cullTop && m_tops[row] <= m_cullBottom;
}

void BlockColumn::insertBlocks(int first, int last)
{
    if (!m_complete || !m_model) return;
    // Without a window no frame comes to make waiting blocks in.
    const bool paced = m_paced && window();
    for (int row = first; row <= last; ++row) {
        m_blocks.insert(row, nullptr);
        m_released.insert(row, false);
        m_waiting.insert(row, false);
        m_tops.insert(row, 0);
        m_heights.insert(row, 0);
    }
    // A row below one that waits waits too, so blocks appear in order.
    const qsizetype waitingAbove = m_waiting.indexOf(true);
    for (int row = first; row <= last; ++row) {
        if (paced && ((waitingAbove >= 0 && waitingAbove < row) || !frameTimeLeft()))
            m_waiting[row] = true;
        else
            m_blocks[row] = createBlock(row);
    }
    layoutFrom(first);
    polish();
}

bool BlockColumn::frameTimeLeft() const
{
    return m_frameSpentNs < kPacedNsPerFrame;
}

void BlockColumn::makeWaiting(qsizetype through)
{
    bool madeOne = false;
    const qsizetype end = through >= 0 ? std::min(through + 1, m_waiting.size()) : m_waiting.size();
    for (qsizetype row = m_waiting.indexOf(true); row >= 0 && row < end; ++row) {
        if (!m_waiting[row]) continue;
        if (through < 0 && madeOne && m_paced && !frameTimeLeft()) break;
        m_waiting[row] = false;
        m_blocks[row] = createBlock(int(row));
        m_dirtyFrom = std::min(m_dirtyFrom, row);
        madeOne = true;
    }
}

void BlockColumn::removeBlocks(int first, int last)
{
    if (first < 0 || first >= m_blocks.size()) return;
    last = std::min(last, int(m_blocks.size()) - 1);
    for (int row = first; row <= last; ++row) {
        QQuickItem *item = m_blocks[row];
        if (!item) continue;
        disconnect(item, nullptr, this, nullptr);
        item->setParentItem(nullptr);
        item->deleteLater();
    }
    m_blocks.remove(first, last - first + 1);
    m_released.remove(first, last - first + 1);
    m_waiting.remove(first, last - first + 1);
    m_tops.remove(first, last - first + 1);
    m_heights.remove(first, last - first + 1);
    layoutFrom(first);
    polish();
}

void BlockColumn::updateBlocks(int first, int last, const QList<int> &roles)
{
    if (!m_model) return;
    // In the order of the roles, as the model declares them: a block may
    // depend on one role being set before another (a picture's address before
    // its ready state).
    const QHash<int, QByteArray> names = m_model->roleNames();
    QList<int> order = names.keys();
    std::sort(order.begin(), order.end());
    last = std::min(last, int(m_blocks.size()) - 1);
    for (int row = std::max(0, first); row <= last; ++row) {
        // A block of another kind is removed and inserted by the model, never changed in place.
        QQuickItem *item = m_blocks[row];
        if (!item) continue;
        const QModelIndex index = m_model->index(row, 0);
        for (const int role : std::as_const(order)) {
            if (!roles.isEmpty() && !roles.contains(role)) continue;
            const char *name = names[role].constData();
            if (item->metaObject()->indexOfProperty(name) < 0) continue;
            const QVariant value = m_model->data(index, role);
            if (item->property(name) != value) item->setProperty(name, value);
        }
    }
}

void BlockColumn::blockResized(QQuickItem *item)
{
    // The total height must be right at once: a list sizing its rows reads it
    // before the next frame. The blocks below move once, when the column is
    // polished, so a thousand blocks resizing together cost one pass.
    const qsizetype row = m_blocks.lastIndexOf(item);
    if (row < 0) return;
    setImplicitHeight(implicitHeight() + item->height() - m_heights[row]);
    m_heights[row] = item->height();
    m_dirtyFrom = std::min(m_dirtyFrom, row);
    polish();
}

void BlockColumn::layoutFrom(qsizetype from)
{
    from = std::max<qsizetype>(0, from);
    qreal y = from > 0 && from <= m_blocks.size() ? m_tops[from - 1] + m_heights[from - 1] : 0;
    for (qsizetype i = from; i < m_blocks.size(); ++i) {
        m_tops[i] = y;
        // A released block keeps the height it had.
        if (m_blocks[i]) m_heights[i] = m_blocks[i]->height();
        if (m_blocks[i]) m_blocks[i]->setY(y);
        y += m_heights[i];
    }
    setImplicitHeight(y);
    m_dirtyFrom = m_blocks.size();
}

void BlockColumn::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange) watchWindow(value.window);
    QQuickItem::itemChange(change, value);
}

void BlockColumn::watchWindow(QQuickWindow *window)
{
    disconnect(m_frame);
    m_frame = {};
    // Once a frame, after the items are laid out and before the scene is
    // synchronised: a block put back here is drawn in this very frame.
    if (window)
        m_frame = connect(window, &QQuickWindow::afterAnimating, this, [this] {
            updateCulling(false);
            // The next frame's time begins; waiting blocks are made in its polish.
            m_frameSpentNs = 0;
            if (m_waiting.contains(true)) polish();
        });
    // Out of a window waiting rows wait (a column leaving the scene before it
    // is deleted makes none); back in one, its frames make them.
    if (window && m_waiting.contains(true)) polish();
    updateCulling(true);
}

void BlockColumn::updatePolish()
{
    if (m_waiting.contains(true)) makeWaiting();
    if (m_dirtyFrom < m_blocks.size()) layoutFrom(m_dirtyFrom);
    updateCulling(true);
}

void BlockColumn::setShown(QQuickItem *item, bool shown)
{
    if (!item) return;
    QQuickItem *parent = shown ? this : nullptr;
    if (item->parentItem() != parent) item->setParentItem(parent);
}

void BlockColumn::updateCulling(bool force)
{
    const QQuickWindow *win = window();
    // Out of a window nothing is drawn: released blocks stay released (a
    // column leaving the scene before it is deleted makes none again).
    if (!win) return;
    const qreal windowHeight = qreal(win->height());
    const bool cull = windowHeight > 0 && height() > kCullFromWindowHeights * windowHeight;
    if (!cull) {
        if (m_culled) {
            m_culled = false;
            for (qsizetype row = 0; row < m_blocks.size(); ++row) {
                if (m_blocks[row])
                    setShown(m_blocks[row], true);
                else if (m_released[row])
                    restoreBlock(row);
            }
        }
        return;
    }
    // The window's area in this column's coordinates, and one window height
    // more on each side, so a fast scroll finds its blocks already drawn.
    const QRectF area = mapRectFromScene(QRectF(0, 0, win->width(), windowHeight));
    const qreal top = area.top() - kDrawnWindowHeights * windowHeight;
    const qreal bottom = area.bottom() + kDrawnWindowHeights * windowHeight;
    const qreal step = windowHeight / 4;
    if (!force && m_culled && std::abs(top - m_cullTop) < step && std::abs(bottom - m_cullBottom) < step) return;
    m_cullTop = top;
    m_cullBottom = bottom;
    m_culled = true;
    const qreal keptTop = area.top() - kKeptWindowHeights * windowHeight;
    const qreal keptBottom = area.bottom() + kKeptWindowHeights * windowHeight;
    for (qsizetype row = 0; row < m_blocks.size(); ++row) {
        const qreal y = m_tops[row];
        const qreal end = y + m_heights[row];
        if (QQuickItem *item = m_blocks[row]) {
            if (end < keptTop || y > keptBottom)
                releaseBlock(row);
            else
                setShown(item, end >= top && y <= bottom);
        } else if (m_released[row] && end >= top && y <= bottom) {
            restoreBlock(row);
        }
    }
}
