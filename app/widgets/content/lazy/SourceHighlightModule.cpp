/*
 * Turns source code into HTML text with coloured spans, using the source-highlight library behind
 * the CodeHighlightModule interface. A grammar name is first mapped to a language file through
 * lang.map; the code then runs line by line through that file's rules, and formatters append each
 * token to one shared output string. The language map, parsed grammars and palettes are
 * function-local statics, built on first use and kept for the life of the process. Exceptions from
 * the library end here as an empty result, so callers see only strings.
 */
#include "utils/ModuleEntry.h"
#include "widgets/content/lazy/CodeHighlightModule.h"

#include <QHash>
#include <QStringList>

#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/langmap.h>
#include <srchilite/regexrulefactory.h>
#include <srchilite/sourcehighlighter.h>

#include <boost/make_shared.hpp>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

// A variable that is set but empty counts as unset, so the system path is used then too.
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
    // Has the same keys as the dark table, so a theme change alters colours but not which tokens
    // get a span.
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

// Appends one kind of token to a string it doesn't own; the string must outlive the formatter. An
// empty colour means escaped text without a span.
class SpanFormatter : public srchilite::Formatter
{
public:
    SpanFormatter(QString *out, QString color, bool italic) : m_out(out), m_color(std::move(color)), m_italic(italic) {}

    void format(const std::string &s, const srchilite::FormatterParams *) override
    {
        if (s.empty()) return;
        // Escaping comes before the span is added, so "<" in the code becomes "&lt;" while the
        // span's own markup stays intact.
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

// Empty means no grammar: the map couldn't be opened, the lookup failed or found nothing, or the
// name is "plaintext".
std::string langFileFor(const QString &grammar)
{
    static srchilite::LangMap langMap(highlightDataDir(), "lang.map");
    // Runs once, so a map that fails to open isn't tried again in this process and every grammar
    // then counts as missing.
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
    // Holds a pointer to ruleFactory, which therefore has to be declared first and is destroyed
    // last.
    static srchilite::LangDefManager langDefs(&ruleFactory);
    static QHash<QString, srchilite::HighlightStatePtr> states;
    const QString stateKey = QString::fromStdString(langFile);
    // Keyed by language file, so names that map to the same file share one parsed state. If
    // parsing throws, nothing is inserted and the next call tries again.
    if (!states.contains(stateKey)) states.insert(stateKey, langDefs.getHighlightState(highlightDataDir(), langFile));
    srchilite::SourceHighlighter highlighter(states.value(stateKey));
    // The default formatter, used for elements the palette doesn't list.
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
        // The separator goes before each line but the first, so "a\nb" gives one newline and a
        // trailing newline in the code is kept.
        if (i) out += u'\n';
        params.start = 0;
        highlighter.highlightParagraph(lines[i].toStdString());
    }
    return out;
}

class SourceHighlightModule final : public CodeHighlightModule
{
public:
    bool hasGrammar(const QString &grammar) const override { return !langFileFor(grammar).empty(); }

    QString highlight(const QString &code, const QString &grammar, bool dark) const override
    {
        const std::string langFile = langFileFor(grammar);
        if (langFile.empty()) return {};
        try {
            return highlightWithGrammar(code, langFile, dark);
        } catch (...) {
            return {};
        }
    }
};

} // namespace

// The name must match kModuleEntry, and C linkage keeps it unmangled for lookup by name. The
// module object is static: callers borrow it and can't delete it through the interface.
extern "C" PARVEL_MODULE_ENTRY const CodeHighlightModule *parvelCodeHighlightModule()
{
    static const SourceHighlightModule module;
    return &module;
}
