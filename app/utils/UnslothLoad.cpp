#include "utils/UnslothLoad.h"

QString UnslothLoad::quantFromModelId(const QString &modelId)
{
    const QString id = modelId.trimmed();
    const qsizetype colon = id.lastIndexOf(u':');
    if (colon <= 0 || colon == id.size() - 1)
        return {};
    const QString suffix = id.mid(colon + 1);
    for (const QChar c : suffix)
        if (c == u'/' || c.isSpace())
            return {};
    return suffix;
}

QString UnslothLoad::modelPath(const QString &modelId)
{
    const QString id = modelId.trimmed();
    const QString quant = quantFromModelId(id);
    if (quant.isEmpty())
        return id;
    return id.left(id.size() - quant.size() - 1).trimmed();
}
