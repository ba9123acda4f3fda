#pragma once

#include <QQmlAbstractUrlInterceptor>
#include <QStringList>
#include <QUrl>

// The QML files an engine loads, by file name, in the order it asks for them:
// added to an engine before anything loads, it shows which types a screen
// pulled in with it.
class LoadedQmlFiles : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override
    {
        if (type == QmlFile) names.append(url.fileName());
        return url;
    }
    QStringList names;
};
