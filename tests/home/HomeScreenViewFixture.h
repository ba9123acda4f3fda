#pragma once

// The home screen itself in a window, on the home fixture's engine, settings
// and folders.
#include "HomeTestFixture.h"
#include "support/QmlTestHarness.h"
#include "support/QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

class HomeScreenView : public HomeFixture
{
protected:
    void TearDown() override
    {
        // The screen goes before the providers it holds.
        harness.reset();
        HomeFixture::TearDown();
    }

    QQuickItem *showScreen()
    {
        QObject *object =
            harness->create(QStringLiteral("HomeScreen"),
                            {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&chat)},
                             {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(settings.get())},
                             {QStringLiteral("folderProvider"), QVariant::fromValue<QObject *>(folders.get())}});
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item) return nullptr;
        window.resize(420, 800);
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(420, 800));
        window.show();
        window.requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return item;
    }

    // The visible row of the conversation, once the list shows it.
    QQuickItem *rowOf(QQuickItem *root, const QString &id)
    {
        QQuickItem *found = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (found = QuickItems::findShownWith(root, "conversationId", id)) != nullptr; }, 10000);
        return found;
    }

    // The opened dialog under the screen with this object name, if any.
    static QObject *openedDialog(QQuickItem *root, const QString &name)
    {
        QObject *dialog = root->findChild<QObject *>(name);
        return dialog && dialog->property("opened").toBool() ? dialog : nullptr;
    }

    QQuickWindow window;
    std::unique_ptr<QmlTestHarness> harness = std::make_unique<QmlTestHarness>();
};
