#pragma once

#include <QString>
#include <QStringList>

// One drawn piece of a reply: the C++ side of a delegate of MessageContent.
// Text-like blocks carry rich text that the parser built itself (the reply's
// own text is always escaped); code and math carry their source.
struct ContentBlock {
    enum Kind {
        Paragraph,
        Heading,
        ListItem, // one item of a bullet, numbered or task list
        Table,
        Code,
        Math, // a display formula
        Rule,
        Image,
    };

    Kind kind = Paragraph;
    QString html;         // rich text (Paragraph, Heading, ListItem, Table); alt text for Image
    QString text;         // code (Code), TeX (Math), image address (Image)
    QString language;     // code language as written (Code)
    QString marker;       // "•", "3." or a check box (ListItem)
    int level = 0;        // heading level 1-6
    int indent = 0;       // list nesting depth the block sits in
    int quoteLevel = 0;   // block quotes around the block
    QStringList formulas; // inline TeX, in the order of the marks in html
    QString source;       // the Markdown of the top-level element the block came from
    // A part of a paragraph that goes on in the next block (a long paragraph
    // cut while it streams): no gap below it.
    bool continues = false;

    bool operator==(const ContentBlock &) const = default;
};
