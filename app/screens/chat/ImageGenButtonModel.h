#pragma once

#include "utils/ChangeGate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ChatProvider;
class SettingsProvider;
struct ChatMessage;
Q_MOC_INCLUDE("providers/chat/ChatProvider.h")
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The image button of one message: which face it shows (idle, regenerate, queued,
// generating, a percentage), which prompt it proposes, and the requests it hands to
// the chat engine's image queue. It keeps no job state: everything is read again
// from the engine whenever the engine notifies, and announced when it changed.
class ImageGenButtonModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider WRITE setChatProvider NOTIFY inputsChanged)
    // The settings owner the image settings are read from.
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY inputsChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY inputsChanged)
    // Image generation is set up in the current settings (the button shows only then).
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(Face face READ face NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    // "Queued...", "Generating..." or "37%"; empty on the idle faces.
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QStringList generatedImagePaths READ generatedImagePaths NOTIFY changed)

public:
    // Progress shows a percentage; Generate and Regenerate are the idle faces.
    enum class Face { Generate, Regenerate, Queued, Generating, Progress };
    Q_ENUM(Face)

    explicit ImageGenButtonModel(QObject *parent = nullptr);

    ChatProvider *chatProvider() const;
    void setChatProvider(ChatProvider *provider);
    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    QString messageId() const { return m_messageId; }
    void setMessageId(const QString &id);

    bool ready() const;
    Face face() const;
    double progress() const;
    QString label() const { return labelFor(face(), progress()); }
    QStringList generatedImagePaths() const;

    // Pure rules, shared with the tests.
    static Face faceFor(bool generating, bool queued, double progress, bool hasPictures);
    static QString labelFor(Face face, double progress);
    static QString promptFor(const QString &role, const QString &content, const std::optional<QString> &imagePrompt);
    static QString bannerTextFor(const QString &provider);

    // The first step of a tap on an idle face: {ready, banner, prompt, review}. When
    // "ready" is false the banner text says what to set up; otherwise the prompt is
    // shown for review when "review" is true, or handed to generate() at once.
    Q_INVOKABLE QVariantMap prepare() const;
    Q_INVOKABLE void generate(const QString &prompt);
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    // What the button shows, compared before `changed` is sent on.
    struct Shown {
        bool ready = false;
        Face face = Face::Generate;
        double progress = 0;
        QStringList paths;
        bool operator==(const Shown &) const = default;
    };
    const ChatMessage *message() const;
    Shown shown() const;
    // The engine and the settings notify on every streamed chunk; the button's
    // bindings are woken only when what it shows changed.
    void refresh();
    void inputsSet();

    ChangeGate<Shown> m_shown;
    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
    QString m_messageId;
    QMetaObject::Connection m_settingsChanged;
    QMetaObject::Connection m_changed;
};

// The review dialog's editor-height rules and its submit rule.
class ImagePromptReviewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(double screenHeight MEMBER m_screenHeight NOTIFY changed)
    Q_PROPERTY(double keyboardHeight MEMBER m_keyboardHeight NOTIFY changed)
    // The body-medium font size; 0 or less means the theme gives none.
    Q_PROPERTY(double fontSize MEMBER m_fontSize NOTIFY changed)
    Q_PROPERTY(double verticalInset READ verticalInset NOTIFY changed)
    Q_PROPERTY(double available READ available NOTIFY changed)
    Q_PROPERTY(double minEditorHeight READ minEditorHeight NOTIFY changed)
    Q_PROPERTY(double maxEditorHeight READ maxEditorHeight NOTIFY changed)
    Q_PROPERTY(double editorHeight READ editorHeight NOTIFY changed)

public:
    explicit ImagePromptReviewModel(QObject *parent = nullptr);

    double lineHeight() const;
    double heightForLines(int lines) const { return lineHeight() * lines + 28; }
    double verticalInset() const { return m_keyboardHeight > 80 ? 12 : 24; }
    double available() const;
    double maxEditorHeight() const;
    double minEditorHeight() const;
    double editorHeight() const;

    // A drag on the grip: the height becomes the current one plus the drag, within bounds.
    Q_INVOKABLE void dragBy(double delta);
    // Forgets the dragged height (a new dialog).
    Q_INVOKABLE void reset();
    // The trimmed text Generate hands on, or empty when nothing may be submitted.
    Q_INVOKABLE static QString submitText(const QString &text) { return text.trimmed(); }

Q_SIGNALS:
    void changed();

private:
    double m_screenHeight = 800;
    double m_keyboardHeight = 0;
    double m_fontSize = 14;
    std::optional<double> m_dragged;
};
