#pragma once

#include "support/TestPaths.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

// A type of the Parvel.App module in a window of its own, made with the given
// properties and shown; the engine's warnings are kept for the test to check.
struct ShownQmlView {
    QQuickView view;
    QObject *root = nullptr;
    QStringList warnings;
    QString error; // why the type could not be made

    ShownQmlView(const QString &typeName, const QVariantMap &properties, QSize size)
    {
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QObject::connect(view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
        QQmlComponent component(view.engine());
        component.setData("import Parvel.App\n" + typeName.toUtf8() + " {}\n",
                          QUrl(QStringLiteral("file:///parvel-test/") + typeName + QStringLiteral(".qml")));
        root = component.createWithInitialProperties(properties);
        if (!root) {
            error = component.errorString();
            return;
        }
        view.setContent(component.url(), &component, root);
        view.resize(size);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) error = QStringLiteral("the window was never shown");
    }

    QQuickItem *item() const { return qobject_cast<QQuickItem *>(root); }
};
