#include "CodeHighlighter.h"

#include <QCache>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/langmap.h>
#include <srchilite/regexrulefactory.h>
#include <srchilite/sourcehighlighter.h>

#include <boost/make_shared.hpp>
#include <memory>
#include <string>

namespace CodeHighlighter
{

namespace
{

const char *highlightDataDir()
{
    const char *env = std::getenv("SOURCE_HIGHLIGHT_DATADIR");
    return env && *env ? env : "/usr/share/source-highlight";
}

// Token colours by source-highlight element name.
const QHash<QString, QString> &paletteFor(bool dark)
{
    static const QHash<QString, QString> oneDark = {
        {"keyword", "#C678DD"},     {"type", "#E6C07B"},       {"usertype", "#E6C07B"},    {"classname", "#E6C07B"},
        {"string", "#98C379"},      {"regexp", "#98C379"},     {"specialchar", "#56B6C2"}, {"comment", "#5C6370"},
        {"number", "#D19A66"},      {"preproc", "#C678DD"},    {"symbol", "#56B6C2"},      {"function", "#61AFEF"},
        {"predef_func", "#61AFEF"}, {"predef_var", "#E06C75"}, {"variable", "#E06C75"},    {"property", "#D19A66"},
        {"value", "#98C379"},       {"atom", "#56B6C2"},       {"meta", "#61AFEF"},        {"todo", "#C678DD"},
        {"url", "#61AFEF"},         {"selector", "#E06C75"},   {"label", "#E06C75"},       {"oldfile", "#E06C75"},
        {"newfile", "#98C379"},     {"difflines", "#61AFEF"},  {"attribute", "#D19A66"},
    };
    static const QHash<QString, QString> oneLight = {
        {"keyword", "#A626A4"},     {"type", "#C18401"},       {"usertype", "#C18401"},    {"classname", "#C18401"},
        {"string", "#50A14F"},      {"regexp", "#50A14F"},     {"specialchar", "#0184BC"}, {"comment", "#A0A1A7"},
        {"number", "#986801"},      {"preproc", "#A626A4"},    {"symbol", "#0184BC"},      {"function", "#4078F2"},
        {"predef_func", "#4078F2"}, {"predef_var", "#E45649"}, {"variable", "#E45649"},    {"property", "#986801"},
        {"value", "#50A14F"},       {"atom", "#0184BC"},       {"meta", "#4078F2"},        {"todo", "#A626A4"},
        {"url", "#4078F2"},         {"selector", "#E45649"},   {"label", "#E45649"},       {"oldfile", "#E45649"},
        {"newfile", "#50A14F"},     {"difflines", "#4078F2"},  {"attribute", "#986801"},
    };
    return dark ? oneDark : oneLight;
}

QString expandCodeTabs(const QString &code)
{
    QString out = code;
    return out.replace(u'\t', QStringLiteral("        "));
}

class SpanFormatter : public srchilite::Formatter
{
public:
    SpanFormatter(QString *out, QString color, bool italic) : m_out(out), m_color(std::move(color)), m_italic(italic) {}

    void format(const std::string &s, const srchilite::FormatterParams *) override
    {
        if (s.empty()) return;
        const QString text = QString::fromStdString(s).toHtmlEscaped();
        if (m_color.isEmpty()) {
            *m_out += text;
            return;
        }
        *m_out += QStringLiteral("<span style=\"color:%1;%2\">").arg(m_color, m_italic ? u"font-style:italic;" : u"") +
                  text + u"</span>";
    }

private:
    QString *m_out;
    QString m_color;
    bool m_italic;
};

// source-highlight keeps global tables; one caller at a time.
QMutex &highlightMutex()
{
    static QMutex mutex;
    return mutex;
}

std::string langFileFor(const QString &grammar)
{
    static srchilite::LangMap langMap(highlightDataDir(), "lang.map");
    static bool opened = [] {
        try {
            langMap.open();
            return true;
        } catch (...) {
            return false;
        }
    }();
    if (!opened || grammar == u"plaintext") return {};
    try {
        return langMap.getFileName(grammar.toStdString());
    } catch (...) {
        return {};
    }
}

QString highlightWithGrammar(const QString &code, const std::string &langFile, bool dark)
{
    QString out;
    // Grammars are read once.
    static srchilite::RegexRuleFactory ruleFactory;
    static srchilite::LangDefManager langDefs(&ruleFactory);
    static QHash<QString, srchilite::HighlightStatePtr> states;
    const QString stateKey = QString::fromStdString(langFile);
    if (!states.contains(stateKey)) states.insert(stateKey, langDefs.getHighlightState(highlightDataDir(), langFile));
    srchilite::SourceHighlighter highlighter(states.value(stateKey));
    auto plain = boost::make_shared<SpanFormatter>(&out, QString(), false);
    srchilite::FormatterManager formatters(plain);
    const auto &palette = paletteFor(dark);
    for (auto it = palette.begin(); it != palette.end(); ++it)
        formatters.addFormatter(it.key().toStdString(),
                                boost::make_shared<SpanFormatter>(&out, it.value(), it.key() == u"comment"));
    highlighter.setFormatterManager(&formatters);
    srchilite::FormatterParams params;
    highlighter.setFormatterParams(&params);
    const QStringList lines = code.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i) out += u'\n';
        params.start = 0;
        highlighter.highlightParagraph(lines[i].toStdString());
    }
    return out;
}

} // namespace

QString grammarFor(const QString &language)
{
    static const QHash<QString, QString> aliases = {
        {"js", "javascript"},
        {"ts", "typescript"},
        {"py", "python"},
        {"rb", "ruby"},
        {"yml", "yaml"},
        {"sh", "bash"},
        {"shell", "bash"},
        {"zsh", "bash"},
        {"md", "markdown"},
        {"objc", "objectivec"},
        {"objective-c", "objectivec"},
    };
    const QString lower = language.trimmed().toLower();
    if (lower.isEmpty()) return QStringLiteral("plaintext");
    return aliases.value(lower, lower);
}

bool hasGrammar(const QString &language)
{
    QMutexLocker lock(&highlightMutex());
    return !langFileFor(grammarFor(language)).empty();
}

QString toHtml(const QString &code, const QString &language, bool dark)
{
    const QString grammar = grammarFor(language);
    const QString key = (dark ? u"D:" : u"L:") + grammar + u'\n' + code;
    QMutexLocker lock(&highlightMutex());
    static QCache<QString, QString> cache(4 * 1024 * 1024);
    if (const QString *hit = cache.object(key)) return *hit;
    const QString expanded = expandCodeTabs(code);
    QString body;
    const std::string langFile = langFileFor(grammar);
    if (!langFile.empty()) {
        try {
            body = highlightWithGrammar(expanded, langFile, dark);
        } catch (...) {
            body.clear();
        }
    }
    if (body.isEmpty()) body = expanded.toHtmlEscaped();
    const QString html = QStringLiteral("<pre style=\"margin: 0;\">") + body + QStringLiteral("</pre>");
    cache.insert(key, new QString(html), std::max<qsizetype>(1, html.size()));
    return html;
}

} // namespace CodeHighlighter
