#pragma once

#include "models/GeneratedImageLibraryItem.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

class ChatProvider;
class DatabaseService;
Q_MOC_INCLUDE("providers/chat/ChatProvider.h")

// The picture library as a grid: every generated picture (or one chat's), a
// select mode for deleting several at once by file name, and each item's details.
class GeneratedImageLibraryModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider WRITE setChatProvider NOTIFY inputsChanged)
    // Empty: the whole library; else one conversation's pictures.
    Q_PROPERTY(QString conversationId READ conversationId WRITE setConversationId NOTIFY inputsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool selectMode READ selectMode NOTIFY stateChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY stateChanged)

public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        SourceRole,
        FileKeyRole,
        ExistsRole,
        VideoRole,
        BadgeRole,
        CaptionRole,
        SelectedRole,
        OrphanRole,
    };

    explicit GeneratedImageLibraryModel(QObject *parent = nullptr);
    ~GeneratedImageLibraryModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    ChatProvider *chatProvider() const;
    void setChatProvider(ChatProvider *provider);
    QString conversationId() const { return m_conversationId; }
    void setConversationId(const QString &id);
    bool loading() const { return m_loading; }
    bool selectMode() const { return m_selectMode; }
    int selectedCount() const { return int(m_selected.size()); }

    // 4 columns from 900, 3 from 600, else 2.
    Q_INVOKABLE static int columnsForWidth(double width);
    Q_INVOKABLE void reload() { load(); }
    Q_INVOKABLE void toggleSelectMode();
    // A tap in select mode toggles the item; outside it returns true (open its details).
    Q_INVOKABLE bool tap(int row);
    Q_INVOKABLE void longPress(int row);
    Q_INVOKABLE void deleteSelected() { deleteSelectedItems(); }
    Q_INVOKABLE void deleteRow(int row) { deleteRows({row}); }
    // The detail page of an item: title, chips, prompt, negative prompt, chat
    // title, exists, video, details text, conversation and message ids.
    Q_INVOKABLE QVariantMap detail(int row) const;

    // "Open in chat" from the whole library: chatFound when the conversation
    // still exists (the list is reloaded quietly once when it is not there),
    // else chatUnavailable with the sentence to show.
    Q_INVOKABLE void openChat(const QString &conversationId, const QString &messageId);
    QCoro::Task<bool> findChat(QString conversationId, QString messageId);

    QCoro::Task<void> load();
    QCoro::Task<int> deleteSelectedItems();
    QCoro::Task<int> deleteRows(QList<int> rows);

    QList<GeneratedImageLibraryItem> items() const { return m_items; }
    static QString backendLabel(const QString &provider);
    static QString timeChip(const Timestamp &time);

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();
    void chatFound(const QString &conversationId, const QString &messageId);
    void chatUnavailable(const QString &text);

private:
    QPointer<ChatProvider> m_chat;
    std::unique_ptr<DatabaseService> m_db; // the library's own handle
    QString m_conversationId;
    QList<GeneratedImageLibraryItem> m_items;
    QSet<QString> m_selected;
    bool m_loading = true;
    bool m_selectMode = false;
    quint64 m_loadToken = 0;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
