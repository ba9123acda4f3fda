#pragma once

#include <QString>

// The source-highlight side of CodeHighlighter, in the module
// libparvel-highlight.so so that only a process that shows code maps it.
// source-highlight keeps global tables: one caller at a time.
class CodeHighlightModule
{
public:
    // The module's file (libparvel-highlight.so) and its entry,
    // extern "C" const CodeHighlightModule *parvelCodeHighlightModule();
    static constexpr char kModuleName[] = "parvel-highlight";
    static constexpr char kModuleEntry[] = "parvelCodeHighlightModule";

    // Whether there is a grammar of that name ("javascript", not "JS").
    virtual bool hasGrammar(const QString &grammar) const = 0;
    // The code's escaped text with colour spans for its tokens, lines joined
    // by '\n'; empty when there is no such grammar or the grammar fails.
    virtual QString highlight(const QString &code, const QString &grammar, bool dark) const = 0;

protected:
    ~CodeHighlightModule() = default;
};
