#include "support/QmlTestHarness.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace
{

// Text sizes come from the theme's type scale (so the user's text size scales
// every text) and colours from the theme or AppPalette. What breaks that rule
// in one line of QML: a text size given as a bare number (alone or as a branch
// of a condition), or a colour spelled as "#rrggbb".
QStringList themeViolations(const QString &line)
{
    QStringList found;
    static const QRegularExpression pixelSize(QStringLiteral(R"(font\.pixelSize\s*:\s*([^;}]*))"));
    static const QRegularExpression bareNumber(QStringLiteral(R"((^|[?:])\s*\d+(\.\d+)?\s*($|:))"));
    static const QRegularExpression hexColour(QStringLiteral(R"(["']#[0-9A-Fa-f]{3,8}["'])"));
    QString code = line;
    const qsizetype comment = code.indexOf(QLatin1String("//"));
    if (comment >= 0 && !code.left(comment).contains(QLatin1Char('"'))) code.truncate(comment);
    auto sizes = pixelSize.globalMatch(code);
    while (sizes.hasNext()) {
        const QString value = sizes.next().captured(1).trimmed();
        if (bareNumber.match(value).hasMatch()) found << QStringLiteral("text size %1").arg(value);
    }
    auto colours = hexColour.globalMatch(code);
    while (colours.hasNext())
        found << QStringLiteral("colour %1").arg(colours.next().captured(0));
    return found;
}

TEST(QmlThemeDiscipline, RuleCatchesLiteralSizesAndColours)
{
    struct Case {
        const char *line;
        bool violates;
    };
    const Case cases[] = {
        {"font.pixelSize: 13", true},
        {"Text { font.pixelSize: 12; color: ThemeProvider.theme.onSurface }", true},
        {"font.pixelSize: row.compact ? 15.5 : 16.5", true},
        {"font.pixelSize: compact ? ThemeProvider.theme.bodySmall : 14", true},
        {"color: \"#0E1117\"", true},
        {"color: dark ? '#fff' : ThemeProvider.theme.surface", true},
        {"font.pixelSize: ThemeProvider.theme.bodyMedium", false},
        {"font.pixelSize: ThemeProvider.theme.labelSmall + 1", false},
        {"font.pixelSize: circle.diameter * 0.42", false},
        {"font.pixelSize: block.fontSize - 1", false},
        {"color: AppPalette.shellDark", false},
        {"width: 14 // was \"#123456\" once", false},
        {"color: /^#[0-9A-Fa-f]{6}$/.test(c) ? c : AppPalette.indigo", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!themeViolations(QString::fromUtf8(c.line)).isEmpty(), c.violates) << c.line;
}

TEST(QmlThemeDiscipline, NoQmlFileSpellsATextSizeOrColour)
{
    const QDir root(TestPaths::appSourceDir());
    QStringList report;
    for (const auto &file : QmlTestHarness::moduleFiles()) {
        QFile qml(root.filePath(file.relativePath));
        ASSERT_TRUE(qml.open(QIODevice::ReadOnly)) << file.relativePath.toStdString();
        int number = 0;
        for (const QByteArray &line : qml.readAll().split('\n')) {
            ++number;
            for (const QString &what : themeViolations(QString::fromUtf8(line)))
                report << QStringLiteral("%1:%2: %3").arg(file.relativePath).arg(number).arg(what);
        }
    }
    EXPECT_TRUE(report.isEmpty()) << "Use ThemeProvider.theme's type scale and colour roles, or AppPalette:\n"
                                  << report.join(QLatin1Char('\n')).toStdString();
}

} // namespace
