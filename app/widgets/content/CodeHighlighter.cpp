/*
 * Turns code into rich text: the language is mapped to a grammar, kept results are searched, and
 * on a miss the lazily loaded module colours the tab-expanded code. One mutex guards both module
 * and cache; the public functions that use either take it, and the helpers here rely on it being
 * held.
 */
#include "CodeHighlighter.h"

#include "utils/LazyModule.h"
#include "widgets/content/lazy/CodeHighlightModule.h"

#include <QCache>
#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace CodeHighlighter
{

namespace
{

QString expandCodeTabs(const QString &code)
{
    QString out = code;
    // A fixed width, not alignment to tab stops: a tab after one character still becomes eight
    // spaces.
    return out.replace(u'\t', QStringLiteral("        "));
}

// source-highlight keeps global tables; one caller at a time.
QMutex &highlightMutex()
{
    static QMutex mutex;
    return mutex;
}

// source-highlight, loaded on the first code block; without the module code
// is shown as plain escaped text.
const CodeHighlightModule *highlightModule()
{
    QString why;
    const auto *module = ModuleLoader::shared().interface<CodeHighlightModule>(&why);
    // A plain flag is enough because callers hold the mutex; it limits the warning to one per run.
    static bool warned = false;
    if (!module && !warned) {
        warned = true;
        qWarning().noquote() << "Code highlighting:" << why;
    }
    return module;
}

// The caller must already hold the mutex, which is not recursive: locking it again here would
// deadlock.
bool hasGrammarLocked(const QString &grammar)
{
    if (grammar == u"plaintext") return false;
    const CodeHighlightModule *module = highlightModule();
    return module && module->hasGrammar(grammar);
}

// Results by theme, grammar and code; its cost is the characters of a result
// and of its key, so the bound holds what the cache really keeps.
QCache<QString, QString> &keptResults()
{
    static QCache<QString, QString> cache(4 * 1024 * 1024);
    return cache;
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
    // A name without an alias passes through in lower case: " Rust " gives "rust".
    return aliases.value(lower, lower);
}

bool hasGrammar(const QString &language)
{
    QMutexLocker lock(&highlightMutex());
    return hasGrammarLocked(grammarFor(language));
}

qsizetype keptCount()
{
    QMutexLocker lock(&highlightMutex());
    return keptResults().size();
}

qsizetype keptCharacters()
{
    QMutexLocker lock(&highlightMutex());
    return keptResults().totalCost();
}

QString toHtml(const QString &code, const QString &language, bool dark, Keep keep)
{
    const QString grammar = grammarFor(language);
    // The key uses the resolved grammar, so "py" and "python" share an entry.
    const QString key = (dark ? u"D:" : u"L:") + grammar + u'\n' + code;
    QMutexLocker lock(&highlightMutex());
    QCache<QString, QString> &cache = keptResults();
    // Copied while locked, since the cache owns the object and a later insert may delete it.
    if (const QString *hit = cache.object(key)) return *hit;
    const QString expanded = expandCodeTabs(code);
    QString body;
    if (grammar != u"plaintext")
        if (const CodeHighlightModule *module = highlightModule()) body = module->highlight(expanded, grammar, dark);
    // Covers plaintext, a missing module and an empty highlighting result alike.
    if (body.isEmpty()) body = expanded.toHtmlEscaped();
    const QString html = QStringLiteral("<pre style=\"margin: 0;\">") + body + QStringLiteral("</pre>");
    // The cache takes ownership and deletes an entry costing more than its whole limit at once, so
    // the local string is returned.
    if (keep == Keep::Yes) cache.insert(key, new QString(html), html.size() + key.size());
    return html;
}

} // namespace CodeHighlighter
