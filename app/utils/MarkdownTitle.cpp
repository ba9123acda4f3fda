/*
 * Turns a Markdown title into plain text by running a fixed sequence of regular expressions over
 * one copy of it. Links and code spans are unwrapped first, then marks at the start and end of the
 * line, then paired emphasis marks, and last the blanks. The patterns are static, so they are
 * built on the first call only.
 */
#include "utils/MarkdownTitle.h"

#include <QRegularExpression>

namespace MarkdownTitle
{

QString strip(const QString &title)
{
    // Pictures and links keep their text; reference links too.
    static const QRegularExpression picture(QStringLiteral("!\\[([^\\]]*)\\]\\([^)]*\\)"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\([^)]*\\)"));
    static const QRegularExpression referenceLink(QStringLiteral("\\[([^\\]]+)\\]\\[[^\\]]*\\]"));
    // Line starts: headings ("#" to "######" then a blank), quotes, bullets.
    static const QRegularExpression lineMarks(QStringLiteral("^(?:\\s*(?:#{1,6}(?=\\s|$)|>|[-*+](?=\\s)))+\\s*"));
    // The blank before the hashes is required, so "Learning C#" keeps its hash while "Setup ##"
    // becomes "Setup".
    static const QRegularExpression closingHashes(QStringLiteral("\\s+#+\\s*$"));
    // Paired marks around text that neither starts nor ends with a blank.
    static const QRegularExpression strongStars(QStringLiteral("\\*\\*(?=\\S)(.+?)(?<=\\S)\\*\\*"));
    static const QRegularExpression strongUnderscores(QStringLiteral("(?<![\\w])__(?=\\S)(.+?)(?<=\\S)__(?![\\w])"));
    static const QRegularExpression strike(QStringLiteral("~~(?=\\S)(.+?)(?<=\\S)~~"));
    static const QRegularExpression emStar(QStringLiteral("(?<![\\w*])\\*(?=[^\\s*])(.+?)(?<=[^\\s*])\\*(?![\\w*])"));
    static const QRegularExpression emUnderscore(QStringLiteral("(?<![\\w])_(?=[^\\s_])(.+?)(?<=[^\\s_])_(?![\\w])"));
    static const QRegularExpression code(QStringLiteral("(`+)(.+?)\\1"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));

    QString text = title;
    // Pictures go before links, because the link pattern also matches the tail of a picture and
    // would turn "![logo](a.png)" into "!logo".
    text.replace(picture, QStringLiteral("\\1"));
    text.replace(link, QStringLiteral("\\1"));
    text.replace(referenceLink, QStringLiteral("\\1"));
    text.replace(code, QStringLiteral("\\2"));
    text.remove(lineMarks);
    text.remove(closingHashes);
    // Double marks go before single ones: "***now***" becomes "*now*" here and "now" at emStar.
    text.replace(strongStars, QStringLiteral("\\1"));
    text.replace(strongUnderscores, QStringLiteral("\\1"));
    text.replace(strike, QStringLiteral("\\1"));
    text.replace(emStar, QStringLiteral("\\1"));
    text.replace(emUnderscore, QStringLiteral("\\1"));
    return text.replace(blanks, QStringLiteral(" ")).trimmed();
}

} // namespace MarkdownTitle
