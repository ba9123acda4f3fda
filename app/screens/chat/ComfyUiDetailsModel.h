#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The details of one ComfyUI request, as its sheet shows them: the chips
// (prompt id, seed, workflow, checkpoint, LoRA, steps, size), the prompt and
// the stored information as indented JSON.
class ComfyUiDetailsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // The message's generated-image information text.
    Q_PROPERTY(QString info READ info WRITE setInfo NOTIFY changed)
    // True when the information names ComfyUI (the bubble offers the button then).
    Q_PROPERTY(bool isComfy READ isComfy NOTIFY changed)
    // [{label, value}] in the sheet's order, only the usable ones.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString prompt READ prompt NOTIFY changed)
    Q_PROPERTY(QString rawText READ rawText NOTIFY changed)

public:
    explicit ComfyUiDetailsModel(QObject *parent = nullptr);

    QString info() const { return m_info; }
    void setInfo(const QString &info);
    bool isComfy() const { return m_isComfy; }
    QVariantList chips() const { return m_chips; }
    QString prompt() const { return m_prompt; }
    QString rawText() const { return m_rawText; }

    // Puts the raw text on the clipboard.
    Q_INVOKABLE void copyJson() const;

Q_SIGNALS:
    void changed();

private:
    QString m_info;
    bool m_isComfy = false;
    QVariantList m_chips;
    QString m_prompt;
    QString m_rawText;
};
