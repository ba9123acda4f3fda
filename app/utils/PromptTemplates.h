#pragma once

#include <QList>
#include <QString>

// A starter text for a new prompt: its name's catalogue key, icon and prompt.
struct PromptTemplate {
    QString nameKey;
    QString icon; // icon role name
    QString prompt;
};

class PromptTemplates
{
public:
    // The six templates, in the order they are offered.
    static const QList<PromptTemplate> &all();
};
