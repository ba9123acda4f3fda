/*
 * Declares a QML model with four read-only display values and one settable chat provider, all
 * announced through a single signal that refresh() sends when the values differ.
 */
#pragma once

#include "utils/ChangeGate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <tuple>

class ChatProvider;

// The strip above the messages while the open chat's transcription runs.
class TranscriptionProgressBannerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *chatProvider READ chatProvider WRITE setChatProvider NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
public:
    explicit TranscriptionProgressBannerModel(QObject *parent = nullptr);

    QObject *chatProvider() const;
    void setChatProvider(QObject *chat);
    bool shown() const;
    QString label() const;
    QString percentText() const;
    double progress() const;

Q_SIGNALS:
    void changed();

private:
    void refresh();

    // Not owned: the pointer turns null when the provider is destroyed, and shown() is then false.
    QPointer<ChatProvider> m_chat;
    // Progress is compared as well as its text, so a step from 0.421 to 0.424 counts although both
    // read 42%.
    ChangeGate<std::tuple<bool, QString, QString, double>> m_shown; // shown, label, percent, progress
};
