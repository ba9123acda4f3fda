/*
 * Serves a fixed catalog of models to QML as a flat, read-only list that a query can narrow. The
 * full catalog is a shared constant, while m_visible holds the rows that currently pass the
 * filter, and rowCount and data read only m_visible. setQuery replaces that list inside a model
 * reset, so views drop their old rows and read again.
 */
#include "screens/models/OllamaCatalogModel.h"

#include "screens/models/ServerModelManagementModel.h"

using namespace Qt::StringLiterals;

OllamaCatalogModel::OllamaCatalogModel(QObject *parent) : QAbstractListModel(parent), m_visible(builtInCatalog()) {}

const QList<OllamaCatalogEntry> &OllamaCatalogModel::builtInCatalog()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for callers. Entries are filled by position, and the sizes are fixed text for
    // display, not measured values.
    static const QList<OllamaCatalogEntry> catalog{
        {u"gemma4:e2b"_s, u"Gemma 4 E2B"_s, u"Google's small multimodal model for laptops"_s, u"chat"_s, u"7.2 GB"_s},
        {u"gemma4:e4b"_s, u"Gemma 4 E4B"_s, u"The larger edge Gemma 4, stronger answers"_s, u"chat"_s, u"9.6 GB"_s},
        {u"qwen3:4b"_s, u"Qwen3 4B"_s, u"Small thinking model with tool use"_s, u"reasoning"_s, u"2.5 GB"_s},
        {u"qwen3:8b"_s, u"Qwen3 8B"_s, u"Balanced thinking model with tool use"_s, u"reasoning"_s, u"5.2 GB"_s},
        {u"qwen3-coder"_s, u"Qwen3 Coder"_s, u"Coding model for agents and long files"_s, u"code"_s, u"19 GB"_s},
        {u"gpt-oss:20b"_s, u"gpt-oss 20B"_s, u"OpenAI's open-weight reasoning model"_s, u"reasoning"_s, u"14 GB"_s},
        {u"deepseek-r1:8b"_s, u"DeepSeek R1 8B"_s, u"Distilled reasoning model"_s, u"reasoning"_s, u"5.2 GB"_s},
        {u"llama3.2:3b"_s, u"Llama 3.2 3B"_s, u"Meta's small general chat model"_s, u"chat"_s, u"2.0 GB"_s},
        {u"mistral"_s, u"Mistral 7B"_s, u"Fast general chat model"_s, u"chat"_s, u"4.4 GB"_s},
        {u"qwen2.5-coder:7b"_s, u"Qwen2.5 Coder 7B"_s, u"Code completion and repair"_s, u"code"_s, u"4.7 GB"_s},
        {u"qwen2.5vl:7b"_s, u"Qwen2.5 VL 7B"_s, u"Reads images, charts and documents"_s, u"vision"_s, u"6.0 GB"_s},
        {u"llava"_s, u"LLaVA 7B"_s, u"Image understanding and chat"_s, u"vision"_s, u"4.7 GB"_s},
    };
    return catalog;
}

void OllamaCatalogModel::setQuery(const QString &query)
{
    // Setting the same query again returns early, which spares views a reset that would rebuild
    // their rows.
    if (m_query == query) return;
    m_query = query;
    // A new query is a new list, not an edit of the old one.
    beginResetModel();
    // Filtering starts from the full catalog, not from m_visible, so shortening the query can
    // bring rows back. The list may change only between the begin and end calls, because views
    // rely on them to discard old indexes.
    m_visible = ServerModelManagementModel::visibleCatalog(builtInCatalog(), query);
    endResetModel();
    // Sent after the reset has ended, so a handler that reads the model already sees the new rows.
    Q_EMIT queryChanged();
}

int OllamaCatalogModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent reports no rows; only the root holds entries.
    return parent.isValid() ? 0 : int(m_visible.size());
}

QVariant OllamaCatalogModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes that are invalid, out of range, nested or from another model, so the at()
    // call below gets a row that exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const OllamaCatalogEntry &entry = m_visible.at(index.row());
    switch (role) {
    case TagRole:
        return entry.model;
    case TitleRole:
    case Qt::DisplayRole:
        return entry.title;
    case DescriptionRole:
        return entry.description;
    case CategoryRole:
        return entry.category;
    case SizeLabelRole:
        return entry.sizeLabel;
    default:
        return {};
    }
}

QHash<int, QByteArray> OllamaCatalogModel::roleNames() const
{
    // These are the names QML delegates bind to. This map replaces the default one, so
    // Qt::DisplayRole, which data answers with the title, has no name here.
    return {{TagRole, "tag"},
            {TitleRole, "title"},
            {DescriptionRole, "description"},
            {CategoryRole, "category"},
            {SizeLabelRole, "sizeLabel"}};
}
