/*
 * Renders a reply with formulas, a table, code and a quote in a real window, waits until the
 * formulas are typeset, and saves a picture of the result. The picture is not compared with a
 * reference: the test asks only that enough pixels differ from the background and that QML gave no
 * warnings.
 */
#include "support/TestPaths.h"
#include "widgets/content/MathEngine.h"
#include "widgets/content/MessageContentModel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace
{

// A raw string, so the backslashes of the formulas reach the parser unchanged. The single dollar
// sign before the 5 shares its paragraph with two real formulas.
const QString kScreenshotReply = uR"(## Solving the integral

We want $\int_0^1 x^2\,dx$, which by the power rule is $\frac{1}{3}$. Prices like $5 stay text.

- **Step 1:** write $F(x) = \frac{x^3}{3}$
- **Step 2:** evaluate at the bounds
  - nested item with `inline code`

$$
\int_0^1 x^2\,dx = \left[\frac{x^3}{3}\right]_0^1 = \frac{1}{3}
$$

| Method | Error | Cost |
|:--|:-:|--:|
| Simpson | $O(h^4)$ | `low` |
| Trapezoid | $O(h^2)$ | `lowest` |

```python
def integrate(f, a, b, n=100):
    h = (b - a) / n  # step
    return sum(f(a + i * h) for i in range(n)) * h
```

> Checked with [SymPy](https://www.sympy.org) and ~~by hand~~ numerically.
)"_qs;

TEST(ContentScreenshot, RichReplyRendersInAWindow)
{
    // The graphics API has to be chosen before the first window is created, so this comes ahead of
    // the component.
    if (QGuiApplication::platformName() == u"offscreen") QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath(TestPaths::qmlImportDir());
    QStringList warnings;
    // Connected before the component is loaded, so that warnings raised while loading and creating
    // are collected too.
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) {
        for (const auto &w : list)
            warnings.append(w.toString());
    });
    QQmlComponent component(&engine);
    component.setData(R"QML(
        import QtQuick
        import Parvel.App
        Window {
            width: 720; height: 1100; visible: true
            color: ThemeProvider.theme.surface
            property alias content: content
            Flickable {
                anchors.fill: parent
                contentHeight: content.height + 40
                MessageContent {
                    id: content
                    x: 24; y: 20
                    width: 672
                    role: "assistant"
                    isStreaming: false
                    text: ""
                    reasoning: "The user asks for the integral of x squared. Use the power rule, then evaluate."
                    thinkingDurationMs: 42000
                    toolMessages: [
                        { role: "assistant", content: "Tool call: save_memory({})" }
                    ]
                }
            }
        })QML",
                      QUrl(QStringLiteral("memory:/screenshot.qml")));
    // Creating an object from a component that is still loading fails, so wait until it is ready
    // or has an error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return component.status() != QQmlComponent::Loading; }, 60000));
    // Declared after the engine, so the window is destroyed before the engine it depends on.
    std::unique_ptr<QObject> root(component.create());
    QStringList errors;
    for (const auto &e : component.errors())
        errors.append(e.toString());
    ASSERT_TRUE(root) << errors.join(u'\n').toStdString() << int(component.status());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window);
    auto *content = root->property("content").value<QObject *>();
    content->setProperty("text", kScreenshotReply);
    // Opened so that the reasoning text is in the picture; if no such panel is found, the test
    // goes on without it.
    if (auto *panel = content->findChild<QObject *>(QStringLiteral("thinkingPanel")))
        panel->setProperty("expanded", true);
    auto *model = content->property("contentModel").value<MessageContentModel *>();
    ASSERT_TRUE(model);

    // Every formula typeset (none failed), then a few frames for the pictures.
    auto allTypeset = [&] {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex i = model->index(row);
            // A display formula has a row of its own and must reach MathReady. Any other state, a
            // failure included, keeps the result false, so a formula that cannot be typeset ends
            // in the timeout below.
            if (model->data(i, MessageContentModel::KindRole).toInt() == MessageContentModel::Math &&
                model->data(i, MessageContentModel::MathStateRole).toInt() != MessageContentModel::MathReady)
                return false;
            // Inline formulas sit inside a row's HTML, where monospace text starting with a dollar
            // sign is one still shown as source. The price does not match, as it is ordinary text
            // without that style.
            if (model->data(i, MessageContentModel::HtmlRole).toString().contains(u"font-family: monospace;\">$"))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(allTypeset, 180000));
    QTest::qWait(300);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    const QImage shot = window->grabWindow();
    ASSERT_FALSE(shot.isNull());
    const QString dir = TestPaths::binaryDir() + u"/screenshots"_qs;
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + u"/message-content.png"_qs));
    // Something was drawn beyond the background.
    const QRgb background = shot.pixel(2, 2);
    // Samples every seventh pixel in both directions and counts those that differ, each adding 1.
    // A 720 by 1100 picture gives 103 * 158 = 16274 samples, so the limit of 500 is about 3
    // percent of them.
    int differing = 0;
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            differing += shot.pixel(x, y) != background;
    EXPECT_GT(differing, 500);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

} // namespace
