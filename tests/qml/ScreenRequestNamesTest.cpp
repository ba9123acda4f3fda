#include "screens/AppScreen.h"
#include "support/QmlSources.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QMetaEnum>
#include <QRegularExpression>

namespace
{

// Screens are asked for by the names of one list. In QML a name the list does
// not hold is no error until the click that evaluates it, and a request by a
// text reaches an opener that knows no texts: both ask for a screen nobody opens.
TEST(ScreenRequestNames, EveryScreenTheQmlAsksForIsOneOfTheList)
{
    const QMetaEnum screens = QMetaEnum::fromType<AppScreen::Screen>();
    const QMetaObject &meta = AppScreen::staticMetaObject;
    static const QRegularExpression named(QStringLiteral(R"(\bAppScreen\.([A-Za-z_]\w*))"));
    static const QRegularExpression byText(QStringLiteral(R"(\b(openScreen|screenOpener|request)\s*\(\s*["'`])"));
    QStringList wrong;
    int references = 0;
    for (const QmlSource &source : appQmlSources()) {
        ASSERT_TRUE(source.read) << source.where.toStdString();
        const QStringList &lines = source.lines;
        const QString &where = source.where;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            auto names = named.globalMatch(lines.at(i));
            while (names.hasNext()) {
                const QString name = names.next().captured(1);
                ++references;
                const bool isScreen = screens.keyToValue(name.toLatin1().constData()) >= 0;
                const bool isHelper =
                    meta.indexOfMethod(QMetaObject::normalizedSignature((name + QStringLiteral("(int)")).toLatin1())) >=
                    0;
                if (!isScreen && !isHelper)
                    wrong << QStringLiteral("%1:%2: AppScreen.%3").arg(where).arg(i + 1).arg(name);
            }
            if (byText.match(lines.at(i)).hasMatch())
                wrong << QStringLiteral("%1:%2: a screen asked for by a text").arg(where).arg(i + 1);
        }
    }
    // The scan saw the requests of the chat, the home screen and the shell.
    EXPECT_GT(references, 20);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

} // namespace
