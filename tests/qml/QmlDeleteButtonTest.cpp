/*
 * Scans QML text for buttons labelled as delete that lack the error colour. The scanner finds each
 * button's opening, walks to its closing brace while collecting the text of that block alone, and
 * then applies two patterns to it. One test tries the scanner on short snippets with known
 * results, and the other runs it over the files of the QML module. Because it reads text and does
 * not evaluate QML, it recognises particular spellings of the label and the colour.
 */
#include "support/QmlTestHarness.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace
{

// A button that deletes is drawn in the error colour, so it cannot be taken
// for the Cancel beside it: a ChatButton with `danger: true`, or a Button
// highlighted with the theme's error colour. Gives the line of each button in
// `source` whose own block (not a nested one) reads the "delete" text and says
// neither.
QList<int> plainDeleteButtons(const QString &source)
{
    // The lookbehind stops Button from matching inside a longer name such as ToolButton, or after
    // a dot.
    static const QRegularExpression opening(QStringLiteral(R"((?<![\w.])(Button|ChatButton)\s*\{)"));
    // The label must be on the same line as its text: and before any semicolon. The lookbehind
    // leaves out ToolTip.text, and \b keeps .deleteLabel from counting as .delete.
    static const QRegularExpression deleteText(
        QStringLiteral(R"((?<![\w.])text\s*:[^;\n]*("delete"|\.delete\b|"deletePersonaAndMemories"))"));
    // These spellings are the ones accepted. A danger bound to an expression other than the
    // literal true does not match.
    static const QRegularExpression danger(
        QStringLiteral(R"(\bdanger\s*:\s*true\b|palette\.highlight\s*:\s*ThemeProvider\.theme\.error\b)"));
    QList<int> found;
    // A match ends at the opening brace, so the search continues inside the block and a nested
    // button gets a match of its own.
    auto buttons = opening.globalMatch(source);
    while (buttons.hasNext()) {
        const QRegularExpressionMatch button = buttons.next();
        QString own; // the block's text outside nested blocks and comments, strings kept
        // The opening brace is already part of the match, so the walk starts one level deep and
        // ends when depth reaches 0.
        int depth = 1;
        // Holds the quote character that opened the current string, or null outside strings.
        QChar quote;
        for (qsizetype i = button.capturedEnd(); i < source.size() && depth > 0; ++i) {
            const QChar c = source.at(i);
            if (!quote.isNull()) {
                if (depth == 1) own += c;
                if (c == QLatin1Char('\\')) {
                    // Skips the escaped character, so an escaped quote does not end the string.
                    ++i;
                } else if (c == quote) {
                    quote = QChar();
                }
                // Inside a string, braces and slashes are plain text: "{" must not change the
                // depth and "//" must not start a comment.
                continue;
            }
            if (source.mid(i, 2) == QLatin1String("//")) {
                // Jumps to the end of the comment. Without a further newline the comment runs to
                // the end of the source, indexOf() gives -1 and the walk stops.
                i = source.indexOf(QLatin1Char('\n'), i);
                if (i < 0) break;
                // Keeps the line break, so the label pattern can't run on into the next line.
                own += QLatin1Char('\n');
            } else if (c == QLatin1Char('{')) {
                ++depth;
            } else if (c == QLatin1Char('}')) {
                --depth;
            } else if (depth == 1) {
                if (c == QLatin1Char('"') || c == QLatin1Char('\'')) quote = c;
                own += c;
            }
        }
        if (deleteText.match(own).hasMatch() && !danger.match(own).hasMatch())
            found << int(source.left(button.capturedStart()).count(QLatin1Char('\n'))) + 1;
    }
    return found;
}

TEST(QmlDeleteButtons, RuleCatchesADeleteDrawnLikeCancel)
{
    struct Case {
        const char *source;
        QList<int> lines;
    };
    // Snippets with an empty list must pass: those marked as dangerous, and those where the delete
    // text belongs to a tooltip or another property. The "{" row checks that a brace in a string
    // doesn't upset the depth, which would hide or misplace the button after it.
    const Case cases[] = {
        {"Button { text: AppLocalizations.texts.delete; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }", {1}},
        {"Button {\n    objectName: \"confirmDelete\"\n    text: AppLocalizations.current.text(\"delete\")\n}", {1}},
        {"ChatButton { kind: \"filled\"; text: dialogs.t.delete ?? \"Delete\" }", {1}},
        {"Button { text: AppLocalizations.current.text(n > 0 ? \"deletePersonaAndMemories\" : \"delete\") }", {1}},
        {"ChatButton { kind: \"filled\"; danger: true; text: AppLocalizations.current.text(\"delete\") }", {}},
        {"Button {\n    highlighted: true\n    palette.highlight: ThemeProvider.theme.error\n"
         "    text: AppLocalizations.texts.delete\n}",
         {}},
        {"Button { text: AppLocalizations.current.text(\"cancel\") }\nButton { text: model.deleteLabel }", {}},
        {"Button {\n    text: AppLocalizations.texts.cancel\n    ToolTip { text: AppLocalizations.texts.delete }\n}",
         {}},
        {"Column {\n    Button { text: \"{\" }\n    Button { text: texts.delete }\n}", {3}},
        // A bin icon names its action in a tooltip only.
        {"ChatButton { icon: \"delete\"; ToolTip.text: AppLocalizations.texts.delete }", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plainDeleteButtons(QString::fromUtf8(c.source)), c.lines) << c.source;
}

TEST(QmlDeleteButtons, EveryDeleteButtonIsDrawnInTheErrorColour)
{
    const QDir root(TestPaths::appSourceDir());
    QStringList report;
    for (const auto &file : QmlTestHarness::moduleFiles()) {
        QFile qml(root.filePath(file.relativePath));
        // Stops the test on a file that can't be opened, since skipping it would pass its buttons
        // unread.
        ASSERT_TRUE(qml.open(QIODevice::ReadOnly)) << file.relativePath.toStdString();
        for (int line : plainDeleteButtons(QString::fromUtf8(qml.readAll())))
            report << QStringLiteral("%1:%2").arg(file.relativePath).arg(line);
    }
    EXPECT_TRUE(report.isEmpty()) << "Draw Delete with `danger: true` (ChatButton) or the theme's error colour:\n"
                                  << report.join(QLatin1Char('\n')).toStdString();
}

} // namespace
