#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace
{

// In the text of a Quick Controls button (and of the other controls that take
// a mnemonic), one "&" marks the next letter as the Alt shortcut: the label
// drops it and underlines that letter ("Agree & continue" reads "Agree
// _continue"). An ampersand to be shown is written "&&". Gives the line of each
// such control in `source` whose own `text:` holds a string with a lone "&".
QList<int> buttonsWithMnemonicAmpersand(const QString &source)
{
    static const QRegularExpression opening(QStringLiteral(
        R"((?<![\w.])(Button|ToolButton|RoundButton|DelayButton|TabButton|CheckBox|RadioButton|Switch|MenuItem|)"
        R"(ItemDelegate|CheckDelegate|SwitchDelegate|RadioDelegate|MenuBarItem)\s*\{)"));
    static const QRegularExpression textWithLoneAmpersand(
        QStringLiteral(R"((^|[;{\s])text\s*:[^;\n]*"[^"\n]*(?<!&)&(?!&)[^"\n]*")"));
    QList<int> found;
    auto items = opening.globalMatch(source);
    while (items.hasNext()) {
        const QRegularExpressionMatch item = items.next();
        QString own; // the block's text outside nested blocks and comments, strings kept
        int depth = 1;
        QChar quote;
        for (qsizetype i = item.capturedEnd(); i < source.size() && depth > 0; ++i) {
            const QChar c = source.at(i);
            if (!quote.isNull()) {
                // Every string reads as double-quoted in `own`.
                if (c == QLatin1Char('\\')) {
                    if (depth == 1) own += source.mid(i, 2);
                    ++i;
                } else if (c == quote) {
                    if (depth == 1) own += QLatin1Char('"');
                    quote = QChar();
                } else if (depth == 1) {
                    own += c;
                }
                continue;
            }
            if (source.mid(i, 2) == QLatin1String("//")) {
                i = source.indexOf(QLatin1Char('\n'), i);
                if (i < 0) break;
                if (depth == 1) own += QLatin1Char('\n');
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
                if (depth == 1) own += QLatin1Char('"');
            } else if (c == QLatin1Char('{')) {
                ++depth;
            } else if (c == QLatin1Char('}')) {
                --depth;
            } else if (depth == 1) {
                own += c;
            }
        }
        if (textWithLoneAmpersand.match(own).hasMatch())
            found << int(source.left(item.capturedStart()).count(QLatin1Char('\n'))) + 1;
    }
    return found;
}

TEST(QmlButtonText, RuleFindsALoneAmpersandInAButtonsOwnText)
{
    struct Case {
        const char *qml;
        QList<int> lines;
    };
    const QList<Case> cases = {
        {"Button { text: \"Agree & continue\" }", {1}},
        {"Button { text: \"Agree && continue\" }", {}},
        {"Item {\n    MenuItem { text: 'Save & quit'; onTriggered: x() }\n}", {2}},
        {"Text { text: \"Look & feel\" }", {}},
        {"Button {\n    text: \"Go\"\n    contentItem: Text { text: \"Results & scoring\" }\n}", {}},
        {"Button { text: a && b ? \"One\" : \"Two\" } // Tom & Jerry", {}},
        {"Button { text: qsTr(\"Rock & roll\") }", {1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(buttonsWithMnemonicAmpersand(QString::fromUtf8(c.qml)), c.lines) << c.qml;
}

TEST(QmlButtonText, NoButtonOfTheAppShowsAMnemonicForAnAmpersand)
{
    QStringList offenders;
    QDirIterator files(TestPaths::appSourceDir(), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        for (const int line : buttonsWithMnemonicAmpersand(QString::fromUtf8(file.readAll())))
            offenders << path.mid(TestPaths::appSourceDir().size() + 1) + QLatin1Char(':') + QString::number(line);
    }
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

} // namespace
