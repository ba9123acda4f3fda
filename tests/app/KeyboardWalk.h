#pragma once

// The composed app driven by keys sent to its window: where the focus is,
// whether its ring shows, and Tab walks until something is reached.
#include "ComposedApp.h"

#include "support/KeyRing.h"
#include "support/WindowInput.h"

#include <functional>

namespace KeyboardWalkSupport
{

// What the focus is on, for failure messages.
inline QString describe(const QQuickItem *item)
{
    if (!item) return QStringLiteral("nothing");
    QString text = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty()) text += QLatin1Char(' ') + item->objectName();
    const QVariant shownText = item->property("text");
    if (shownText.isValid() && !shownText.toString().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(shownText.toString());
    return text;
}

} // namespace KeyboardWalkSupport

class KeyboardWalk : public ComposedApp
{
protected:
    QQuickItem *focus() const { return view->activeFocusItem(); }

    // The control the keyboard is on lies over `label` (a card's title, a
    // button's text): the focus is on that card or button.
    bool focusOver(const QQuickItem *label) const
    {
        QQuickItem *now = focus();
        if (!now || !label || !now->activeFocusOnTab()) return false;
        return WindowInput::sceneRect(now).contains(QPointF(WindowInput::centreOf(label)));
    }
    bool focusIn(const QQuickItem *target) const
    {
        QQuickItem *now = focus();
        return now && target && (now == target || target->isAncestorOf(now));
    }

    // Tab (or Shift+Tab) until `reached` holds, at most `tries` presses.
    bool tabUntil(const std::function<bool()> &reached, int tries = 60, bool back = false)
    {
        for (int i = 0; i < tries; ++i) {
            if (back)
                QTest::keyClick(view.get(), Qt::Key_Backtab, Qt::ShiftModifier);
            else
                QTest::keyClick(view.get(), Qt::Key_Tab);
            if (reached()) return true;
        }
        return false;
    }
    // Tab to the control over the shown text `text`.
    bool tabToText(const QString &text, int tries = 60)
    {
        return tabUntil(
            [&] {
                QQuickItem *label = QuickItems::findShownWith(view->contentItem(), "text", text);
                return label && focusOver(label);
            },
            tries);
    }
    bool tabToItem(const char *name, int tries = 60)
    {
        return tabUntil(
            [&] {
                // Only inside it: a card under a floating button lies under its centre too.
                return focusIn(shown(name));
            },
            tries);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(view.get(), k, m); }

    // The composer's attach button (the classic composer's, or the chip of the other), once shown.
    QQuickItem *attachButton()
    {
        QQuickItem *attach = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                attach = shown("composerAttachButton");
                if (!attach)
                    attach = QuickItems::findShownWith(view->contentItem(), "icon", QStringLiteral("attach_file"));
                return attach != nullptr;
            },
            5000))
            << "no attach button";
        return attach;
    }

    // In a connect sheet: Tab to the port field (it shows "1337") and the test server's port typed over it.
    bool typeServerPortByKeys()
    {
        const bool reached = tabUntil(
            [&] {
                QQuickItem *now = focus();
                return now && now->property("text").toString() == QLatin1String("1337");
            },
            6);
        if (!reached) return false;
        key(Qt::Key_A, Qt::ControlModifier);
        typeKeys(QString::number(server.port()));
        return true;
    }

    bool popupShown(const char *name) const
    {
        for (QObject *o : view->contentItem()->findChildren<QObject *>(QString::fromLatin1(name)))
            if (o->property("visible").toBool()) return true;
        for (QObject *o : rootItem()->findChildren<QObject *>(QString::fromLatin1(name)))
            if (o->property("visible").toBool()) return true;
        return false;
    }

    // A stored chat whose question carries a picture, opened.
    QString openChatWithPicture()
    {
        const QString id = QStringLiteral("keys-chat");
        ChatMessage question = message(QStringLiteral("q1"), QStringLiteral("user"), QStringLiteral("Look"), 1);
        question.imageUrls = QStringList{pngDataUrl(QColor(30, 120, 200), {300, 400})};
        store(id, QStringLiteral("Pictures"),
              {question, message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Nice."), 2)});
        openStored(id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown("messageImage_0") != nullptr; }, 10000));
        return id;
    }
};
