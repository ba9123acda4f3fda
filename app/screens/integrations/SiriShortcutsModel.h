#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The Siri & Shortcuts guide: sample shortcuts, URL templates and the links
// to the product's pages.
class SiriShortcutsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList samples READ samples CONSTANT)
    Q_PROPERTY(QVariantList urlSchemes READ urlSchemes CONSTANT)
    Q_PROPERTY(QVariantList intents READ intents CONSTANT)
    Q_PROPERTY(QString searchTemplate READ searchTemplate CONSTANT)
public:
    explicit SiriShortcutsModel(QObject *parent = nullptr);

    static QVariantList samples();
    static QVariantList urlSchemes();
    static QVariantList intents();
    static QString searchTemplate() { return QStringLiteral("parvel://shortcut/search?query=YOUR_QUERY&speak=1"); }

    // The product's pages (its web address is a setting of the product).
    Q_INVOKABLE static QString samplePage(const QString &slug);
    Q_INVOKABLE static QString docsPage(const QString &section);

    // Puts the text on the clipboard and says "Copied".
    Q_INVOKABLE void copy(const QString &text);
    // Opens the address outside the app; says "Could not open …" when that fails.
    Q_INVOKABLE void openExternal(const QString &url);

Q_SIGNALS:
    void toast(const QString &text);
};
