#pragma once

#include <QColor>
#include <QQuickImageProvider>

class QQmlEngine;

// Draws typeset formulas for "image://parvelmath/..." addresses: the inline
// pictures inside rich text and the display formulas. Only formulas the math
// engine has finished are drawn; the address carries colour and geometry.
class MathImageProvider : public QQuickImageProvider
{
public:
    MathImageProvider();

    static constexpr auto kProviderId = "parvelmath";
    // Adds the provider to an engine once.
    static void installOn(QQmlEngine *engine);
    // em: pixels per em; top: baseline's distance from the picture's top;
    // height: the picture's height (both in pixels).
    static QString urlFor(const QString &tex, bool display, const QColor &color, double em, double top, double height);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
