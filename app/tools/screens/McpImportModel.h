#pragma once

#include "utils/McpJsonImport.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The state of the mcp.json import dialog while it is open: the field's text,
// the parsed servers (one row each, with their selection) or the error text
// shown under the field, and the counts the dialog's texts and button need.
// Nothing is stored here; the page's model imports the selected rows.
class McpImportModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool parsed READ parsed NOTIFY stateChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY stateChanged)
    Q_PROPERTY(bool hasRemote READ hasRemote NOTIFY stateChanged)
    Q_PROPERTY(bool hasLocal READ hasLocal NOTIFY stateChanged)
    Q_PROPERTY(QString foundText READ foundText NOTIFY stateChanged)
    Q_PROPERTY(QString importText READ importText NOTIFY stateChanged)
    // Shown on a row whose credentials the client will not send (plain http to another machine).
    Q_PROPERTY(QString plainHttpWarningText READ plainHttpWarningText CONSTANT)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        UrlRole,
        CommandLineRole,
        RemoteRole,
        HasAuthRole,
        SelectedRole,
        LocalIdRole,
        PlainHttpWarningRole,
    };

    explicit McpImportModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString text() const { return m_text; }
    // An edit of the field: the parsed list and the error go.
    void setText(const QString &text);
    QString error() const { return m_error.value_or(QString()); }
    bool parsed() const { return m_parsed.has_value(); }
    int selectedCount() const;
    bool hasRemote() const;
    bool hasLocal() const;
    QString foundText() const;
    QString importText() const;
    QString plainHttpWarningText() const;
    // The parsed servers as they stand (none before a parse succeeded).
    QList<ParsedMcpServer> servers() const { return m_parsed.value_or(QList<ParsedMcpServer>{}); }

    Q_INVOKABLE void parse();
    // Reads the clipboard as plain text: a text replaces the field and is
    // parsed; an empty clipboard (or one holding only a picture) leaves the
    // parsed list as it is and shows why under the field.
    Q_INVOKABLE void pasteFromClipboard();
    Q_INVOKABLE void setSelected(int row, bool selected);
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void textChanged();
    void stateChanged();
    // The field's content was replaced (a paste): the view moves the caret to the end.
    void textReplaced(const QString &text);

private:
    void setParsed(std::optional<QList<ParsedMcpServer>> parsed, std::optional<QString> error);

    QString m_text;
    std::optional<QList<ParsedMcpServer>> m_parsed;
    std::optional<QString> m_error;
};
