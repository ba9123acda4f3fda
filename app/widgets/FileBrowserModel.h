#pragma once

#include <QAbstractListModel>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The entries of one folder for the app's file dialog (AppFileDialog.qml):
// folders first, then the files that match the chosen name filter, each by
// name without regard to case; hidden entries are left out. A name filter is
// written as Qt's dialogs take it, "Images (*.png *.jpg)" or "*.md".
class FileBrowserModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    Q_PROPERTY(int filterIndex READ filterIndex WRITE setFilterIndex NOTIFY filterIndexChanged)
    Q_PROPERTY(bool foldersOnly READ foldersOnly WRITE setFoldersOnly NOTIFY foldersOnlyChanged)
    Q_PROPERTY(QVariantList crumbs READ crumbs NOTIFY folderChanged)
    Q_PROPERTY(bool readable READ readable NOTIFY listed)
    Q_PROPERTY(int count READ count NOTIFY listed)
public:
    enum Role { NameRole = Qt::UserRole + 1, UrlRole, IsFolderRole, SizeTextRole, ModifiedTextRole };
    Q_ENUM(Role)

    explicit FileBrowserModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A file (one that exists or is still to be written) means its folder; an
    // empty or missing folder means the home folder.
    QUrl folder() const { return QUrl::fromLocalFile(m_folder); }
    void setFolder(const QUrl &folder);
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList &filters);
    int filterIndex() const { return m_filterIndex; }
    void setFilterIndex(int index);
    bool foldersOnly() const { return m_foldersOnly; }
    void setFoldersOnly(bool only);
    // The folders from the root down to this one: {name, url} each.
    QVariantList crumbs() const;
    bool readable() const { return m_readable; }
    int count() const { return int(m_entries.size()); }

    Q_INVOKABLE void goUp();
    Q_INVOKABLE void goHome();
    Q_INVOKABLE void refresh();
    // The entry `name` would be in this folder.
    Q_INVOKABLE QUrl urlFor(const QString &name) const;
    Q_INVOKABLE int indexOfName(const QString &name) const;

    Q_INVOKABLE static bool isFolder(const QUrl &url);
    Q_INVOKABLE static bool exists(const QUrl &url);
    Q_INVOKABLE static QString fileNameOf(const QUrl &url);
    // The folder the last accepted choice of any file dialog was made in (while
    // the app runs): where a dialog without a folder of its own opens next.
    Q_INVOKABLE static QUrl rememberedFolder();
    Q_INVOKABLE static void rememberFolder(const QUrl &folder);
    // Why `name` cannot be a file's name here, or empty when it can.
    Q_INVOKABLE static QString nameProblem(const QString &name);
    // The wildcard patterns of one name filter ("*" when it names none).
    static QStringList patternsOf(const QString &filter);

Q_SIGNALS:
    void folderChanged();
    void nameFiltersChanged();
    void filterIndexChanged();
    void foldersOnlyChanged();
    void listed();

private:
    void list();
    QString m_folder;
    QStringList m_nameFilters;
    int m_filterIndex = 0;
    bool m_foldersOnly = false;
    bool m_readable = true;
    QList<QFileInfo> m_entries;
};
