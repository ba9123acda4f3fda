#pragma once

#include "support/TestPaths.h"

#include <QPointer>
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
        : ShownQmlView("import Parvel.App\n" + typeName.toUtf8() + " {}\n", typeName, properties, size)
    {
    }

    // A document of its own, such as an item holding a popup of the module
    // (a popup cannot be a window's root): `qml` imports what it uses.
    ShownQmlView(const QByteArray &qml, QSize size) : ShownQmlView(qml, QStringLiteral("Holder"), {}, size) {}

private:
    ShownQmlView(const QByteArray &qml, const QString &name, const QVariantMap &properties, QSize size)
    {
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QObject::connect(view.engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
        QQmlComponent component(view.engine());
        component.setData(qml, QUrl(QStringLiteral("file:///parvel-test/") + name + QStringLiteral(".qml")));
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

public:
    // Qt's scene graph lets go of a picture's texture only during a later frame,
    // so a window that goes while it still shows pictures leaves their textures
    // behind: the type goes first, after one last frame without it (and without
    // its popups), while the window still draws.
    ~ShownQmlView()
    {
        if (!root) return;
        const QList<QQuickItem *> layers = view.contentItem()->childItems();
        for (QQuickItem *child : layers)
            child->setVisible(false);
        // Hiding one popup may delete another's parts (a drop-down's list), so each is checked first.
        QList<QPointer<QObject>> popups;
        for (QObject *object : root->findChildren<QObject *>())
            if (object->inherits("QQuickPopup")) popups.append(object);
        for (const QPointer<QObject> &popup : popups)
            if (popup) popup->setProperty("visible", false);
        view.update();
        QTest::qWait(150);
        delete view.rootObject();
        QTest::qWait(100);
        view.releaseResources();
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QQuickItem *item() const { return qobject_cast<QQuickItem *>(root); }
};
