/*
 * Keeps the import dialog's state as a list model: parse turns the text into rows, setSelected
 * ticks them, and the counts and labels are worked out from the rows on each read. setParsed is
 * where the list is replaced, and after a parse either the rows or the error is set, not both. A
 * clipboard failure sets only the error, so older rows can stand beside it.
 */
#include "tools/screens/McpImportModel.h"

#include "l10n/AppLocalizations.h"
#include "tools/McpSettingsRules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

#include <algorithm>

McpImportModel::McpImportModel(QObject *parent) : QAbstractListModel(parent) {}

int McpImportModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no children; there are also no rows until a parse
    // has succeeded.
    return parent.isValid() || !m_parsed ? 0 : int(m_parsed->size());
}

QVariant McpImportModel::data(const QModelIndex &index, int role) const
{
    if (!m_parsed || !index.isValid() || index.row() >= m_parsed->size()) return {};
    const ParsedMcpServer &server = m_parsed->at(index.row());
    switch (role) {
    case NameRole:
        return server.name;
    case UrlRole:
        return server.url.value_or(QString());
    case CommandLineRole: {
        // The command (npx when none), a blank, and the arguments.
        const QString command = server.command.value_or(QStringLiteral("npx"));
        return QString(command + u' ' + server.args.value_or(QStringList{}).join(u' '));
    }
    case RemoteRole:
        return server.isRemote;
    case HasAuthRole:
        return server.hasAuth();
    case SelectedRole:
        return server.selected;
    case LocalIdRole:
        return QString(QStringLiteral("Local MCP → mcp/") + server.name);
    case PlainHttpWarningRole:
        return McpSettingsRules::needsPlainHttpWarning(server);
    default:
        return {};
    }
}

QHash<int, QByteArray> McpImportModel::roleNames() const
{
    return {{NameRole, "name"},
            {UrlRole, "url"},
            {CommandLineRole, "commandLine"},
            {RemoteRole, "remote"},
            {HasAuthRole, "hasAuth"},
            {SelectedRole, "selected"},
            {LocalIdRole, "localId"},
            {PlainHttpWarningRole, "plainHttpWarning"}};
}

void McpImportModel::setText(const QString &text)
{
    // Besides saving work, this keeps the rows after a paste: m_text already holds the pasted text
    // when the signal goes out, so a field that writes it back ends here and does not clear the
    // list.
    if (text == m_text) return;
    m_text = text;
    Q_EMIT textChanged();
    // The rows and the error belong to the old text. With neither present the model reset is
    // skipped, so plain typing does not rebuild the view.
    if (m_parsed || m_error) setParsed(std::nullopt, std::nullopt);
}

int McpImportModel::selectedCount() const
{
    int n = 0;
    for (const ParsedMcpServer &server : servers())
        n += server.selected ? 1 : 0;
    return n;
}

bool McpImportModel::hasRemote() const
{
    // servers() returns a copy, so it is held here: begin and end must come from the same list.
    const auto list = servers();
    return std::any_of(list.begin(), list.end(), [](const ParsedMcpServer &s) { return s.isRemote; });
}

bool McpImportModel::hasLocal() const
{
    const auto list = servers();
    return std::any_of(list.begin(), list.end(), [](const ParsedMcpServer &s) { return !s.isRemote; });
}

QString McpImportModel::foundText() const
{
    return AppLocalizations::instance().format(QStringLiteral("foundMcpServers"),
                                               {{QStringLiteral("count"), int(servers().size())}});
}

QString McpImportModel::plainHttpWarningText() const
{
    return McpSettingsRules::plainHttpWarningText();
}

QString McpImportModel::importText() const
{
    return AppLocalizations::instance().format(QStringLiteral("importSelected"),
                                               {{QStringLiteral("count"), selectedCount()}});
}

void McpImportModel::setParsed(std::optional<QList<ParsedMcpServer>> parsed, std::optional<QString> error)
{
    // The list may change only between these two calls, since attached views drop their rows and
    // read rowCount again afterwards.
    beginResetModel();
    m_parsed = std::move(parsed);
    m_error = std::move(error);
    endResetModel();
    Q_EMIT stateChanged();
}

void McpImportModel::parse()
{
    const McpJsonParseResult result = McpJsonImport::parseMcpJson(m_text);
    if (result.error)
        setParsed(std::nullopt, result.error);
    else
        setParsed(result.servers, std::nullopt);
}

void McpImportModel::pasteFromClipboard()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        // Set directly because setParsed would also drop the rows.
        m_error = AppLocalizations::instance().text(QStringLiteral("clipboardAccessFailed"));
        Q_EMIT stateChanged();
        return;
    }
    const QString pasted = clipboard->text(QClipboard::Clipboard);
    if (pasted.isEmpty()) {
        m_error = AppLocalizations::instance().text(QStringLiteral("clipboardEmpty"));
        Q_EMIT stateChanged();
        return;
    }
    // Written without setText, so the old rows stay until parse replaces them in a single reset.
    m_text = pasted;
    Q_EMIT textChanged();
    Q_EMIT textReplaced(pasted);
    parse();
}

void McpImportModel::setSelected(int row, bool selected)
{
    if (!m_parsed || row < 0 || row >= m_parsed->size()) return;
    // An unchanged value sends no signal, so a check box writing its state back does not start
    // another round.
    if ((*m_parsed)[row].selected == selected) return;
    (*m_parsed)[row].selected = selected;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {SelectedRole});
    // dataChanged reaches only the row; selectedCount and importText are properties and need their
    // own signal.
    Q_EMIT stateChanged();
}

void McpImportModel::reset()
{
    m_text.clear();
    Q_EMIT textChanged();
    setParsed(std::nullopt, std::nullopt);
}
