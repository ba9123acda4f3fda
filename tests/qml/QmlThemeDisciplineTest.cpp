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

// Plain text items inherit no font: one that names none, or names its family
// or weight but no size, keeps the desktop's size whatever the user's text
// size. Controls and labels are exempt: they take the theme's font from the
// root. Gives the line of each text item in `source` whose own block (not a
// nested one) gives neither a whole font nor a size.
QList<int> textsWithoutFont(const QString &source)
{
    static const QRegularExpression opening(QStringLiteral(R"((?<![\w.])(Text|TextEdit|TextInput)\s*\{)"));
    static const QRegularExpression font(QStringLiteral(R"(\bfont\s*:|\bfont\.(pixelSize|pointSize)\s*:)"));
    QList<int> found;
    auto items = opening.globalMatch(source);
    while (items.hasNext()) {
        const QRegularExpressionMatch item = items.next();
        QString own; // the block's text outside nested blocks, strings and comments
        int depth = 1;
        QChar quote;
        for (qsizetype i = item.capturedEnd(); i < source.size() && depth > 0; ++i) {
            const QChar c = source.at(i);
            if (!quote.isNull()) {
                if (c == QLatin1Char('\\'))
                    ++i;
                else if (c == quote)
                    quote = QChar();
                continue;
            }
            if (source.mid(i, 2) == QLatin1String("//")) {
                i = source.indexOf(QLatin1Char('\n'), i);
                if (i < 0) break;
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\''))
                quote = c;
            else if (c == QLatin1Char('{'))
                ++depth;
            else if (c == QLatin1Char('}'))
                --depth;
            else if (depth == 1)
                own += c;
        }
        if (!font.match(own).hasMatch()) found << int(source.left(item.capturedStart()).count(QLatin1Char('\n'))) + 1;
    }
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

TEST(QmlThemeDiscipline, RuleCatchesTextThatNamesNoFont)
{
    struct Case {
        const char *source;
        QList<int> lines;
    };
    const Case cases[] = {
        {"Text { text: \"a\" }", {1}},
        {"Text { font: ThemeProvider.theme.font; text: \"a\" }", {}},
        {"Text {\n    font.pixelSize: ThemeProvider.theme.bodySmall\n}", {}},
        {"contentItem: Text { text: control.text; font: control.font }", {}},
        {"Column {\n    Text { text: \"}\" }\n    TextEdit { font.bold: true }\n    TextInput {}\n}", {2, 3, 4}},
        // A family or a weight alone leaves the size at the desktop's.
        {"Text {\n    font.family: ThemeProvider.theme.fontFamily\n    font.weight: Font.DemiBold\n}", {1}},
        {"Text { font.bold: true; font.pixelSize: ThemeProvider.theme.bodyMedium }", {}},
        {"Text { font.pointSize: 11 }", {}},
        {"Text {\n    text: \"a\"\n    Behavior on opacity { NumberAnimation { property: \"font\" } }\n}", {1}},
        {"Label { text: \"a\" }\nButton { text: \"b\" }", {}},
        {"elide: Text.ElideRight; wrapMode: TextEdit.Wrap", {}},
        {"Text {\n    // the panel's title\n    font.pixelSize: theme.titleMedium\n}\nText { text: \"b\" }", {5}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textsWithoutFont(QString::fromUtf8(c.source)), c.lines) << c.source;
}

TEST(QmlThemeDiscipline, NoQmlFileSpellsATextSizeOrColour)
{
    // Drawings of another app's window: their sizes are those of the drawing,
    // scaled as a whole, and their colours that app's.
    const QStringList drawings{QStringLiteral("screens/welcome/LmStudioServerSettingsPicture.qml")};
    const QDir root(TestPaths::appSourceDir());
    QStringList report;
    for (const auto &file : QmlTestHarness::moduleFiles()) {
        if (drawings.contains(file.relativePath)) continue;
        QFile qml(root.filePath(file.relativePath));
        ASSERT_TRUE(qml.open(QIODevice::ReadOnly)) << file.relativePath.toStdString();
        int number = 0;
        const QByteArray source = qml.readAll();
        for (const QByteArray &line : source.split('\n')) {
            ++number;
            for (const QString &what : themeViolations(QString::fromUtf8(line)))
                report << QStringLiteral("%1:%2: %3").arg(file.relativePath).arg(number).arg(what);
        }
        for (int line : textsWithoutFont(QString::fromUtf8(source)))
            report << QStringLiteral("%1:%2: text with no font or size").arg(file.relativePath).arg(line);
    }
    EXPECT_TRUE(report.isEmpty()) << "Use ThemeProvider.theme's type scale, font and colour roles, or AppPalette:\n"
                                  << report.join(QLatin1Char('\n')).toStdString();
}

} // namespace
