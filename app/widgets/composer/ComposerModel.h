#pragma once

#include "models/FileAttachment.h"
#include "utils/ChangeGate.h"
#include "widgets/composer/ComposerTools.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

class ChatProvider;
class MessageInputController;
class SettingsProvider;
class QImage;
struct AppSettings;
struct ImageDataUrlResult;

// The composer's state and rules (the view model behind MessageInput.qml; the
// chat screen owns it): the draft, the staged images and documents, the send and
// Enter rules, dropped and pasted files, the tool chips and the context meter. It
// never talks to the chat engine to send: a finished message leaves through
// messageReady, and the tool switches through toolToggled, for the chat screen to
// act on.
class ComposerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("providers/chat/ChatProvider.h")
    Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")
    Q_MOC_INCLUDE("widgets/composer/MessageInputController.h")

    // Inputs from the chat screen.
    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider WRITE setChatProvider NOTIFY inputsChanged)
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY inputsChanged)
    Q_PROPERTY(bool generating READ generating WRITE setGenerating NOTIFY inputsChanged)
    Q_PROPERTY(bool narrow READ narrow WRITE setNarrow NOTIFY inputsChanged)
    Q_PROPERTY(MessageInputController *controller READ controller WRITE setController NOTIFY inputsChanged)
    // Images the chat screen hands over (a camera photo it staged): each
    // non-empty list set is staged once, then reported by initialImagesTaken.
    Q_PROPERTY(QStringList initialImages READ initialImages WRITE setInitialImages NOTIFY inputsChanged)

    // The draft and what is staged.
    Q_PROPERTY(QString text READ text WRITE setDraftText NOTIFY textChanged)
    Q_PROPERTY(QStringList images READ images NOTIFY stagedChanged)
    Q_PROPERTY(QVariantList files READ filesList NOTIFY stagedChanged)
    Q_PROPERTY(int attachmentCount READ attachmentCount NOTIFY stagedChanged)
    Q_PROPERTY(bool hasSendableContent READ hasSendableContent NOTIFY stagedChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY busyChanged)
    Q_PROPERTY(bool attaching READ attaching NOTIFY busyChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool barsExpanded READ barsExpanded WRITE setBarsExpanded NOTIFY layoutChanged)
    Q_PROPERTY(bool accessoriesRevealed READ accessoriesRevealed NOTIFY layoutChanged)

    // From the settings and the open chat.
    Q_PROPERTY(QString enterMode READ enterMode NOTIFY settingsChanged)
    Q_PROPERTY(bool legacyLayout READ legacyLayout NOTIFY settingsChanged)
    Q_PROPERTY(bool visionModelSelected READ visionModelSelected NOTIFY settingsChanged)
    // Whether Qt finds a camera on this computer (the Take Photo tile says so when not).
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable NOTIFY settingsChanged)
    Q_PROPERTY(bool compacting READ compacting NOTIFY settingsChanged)
    Q_PROPERTY(QVariantList desktopChips READ desktopChips NOTIFY settingsChanged)
    Q_PROPERTY(QVariantList fullMcpBar READ fullMcpBar NOTIFY settingsChanged)
    Q_PROPERTY(QVariantList collapsedIcons READ collapsedIcons NOTIFY settingsChanged)
    Q_PROPERTY(QVariantList mcpSheetRows READ mcpSheetRows NOTIFY settingsChanged)
    Q_PROPERTY(bool hasMcpTools READ hasMcpTools NOTIFY settingsChanged)
    // The file pickers' filters: the accepted document and image extensions.
    Q_PROPERTY(QStringList documentNameFilters READ documentNameFilters CONSTANT)
    Q_PROPERTY(QStringList imageNameFilters READ imageNameFilters CONSTANT)

    // The context meter (it follows every edit of the draft).
    Q_PROPERTY(qint64 contextUsed READ contextUsed NOTIFY contextChanged)
    Q_PROPERTY(qint64 contextMax READ contextMax NOTIFY contextChanged)
    Q_PROPERTY(double contextFraction READ contextFraction NOTIFY contextChanged)
    Q_PROPERTY(int contextBand READ contextBand NOTIFY contextChanged)
    Q_PROPERTY(QString contextPercent READ contextPercent NOTIFY contextChanged)
    Q_PROPERTY(QString contextLine READ contextLine NOTIFY contextChanged)
    Q_PROPERTY(QString contextTooltip READ contextTooltip NOTIFY contextChanged)
    Q_PROPERTY(bool contextLoadedKnown READ contextLoadedKnown NOTIFY contextChanged)
    Q_PROPERTY(bool showCompact READ showCompact NOTIFY contextChanged)
    // Group chats: the members matching the "@word" before the caret, as
    // [{name, initial, color, initialColor, modelId}]; empty while no list is open.
    Q_PROPERTY(QVariantList mentionSuggestions READ mentionSuggestions NOTIFY mentionChanged)
    Q_PROPERTY(bool mentionActive READ mentionActive NOTIFY mentionChanged)

public:
    explicit ComposerModel(QObject *parent = nullptr);
    ~ComposerModel() override;

    ChatProvider *chatProvider() const;
    void setChatProvider(ChatProvider *chat);
    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);
    bool generating() const { return m_generating; }
    void setGenerating(bool generating);
    bool narrow() const { return m_narrow; }
    void setNarrow(bool narrow);
    MessageInputController *controller() const;
    // Detaches the old controller (when it still holds this composer) and attaches the new one.
    void setController(MessageInputController *controller);
    const QStringList &initialImages() const { return m_initialImages; }
    void setInitialImages(const QStringList &images);

    const QString &text() const { return m_text; }
    // What the user typed (the field reports every edit).
    void setDraftText(const QString &text);
    const QStringList &images() const { return m_images; }
    const QList<FileAttachment> &files() const { return m_files; }
    QVariantList filesList() const;
    int attachmentCount() const { return int(m_images.size() + m_files.size()); }
    bool hasSendableContent() const;
    bool preparing() const { return m_preparing; }
    bool attaching() const { return m_attachBusy || !m_queue.isEmpty(); }
    const QString &notice() const { return m_notice; }
    bool barsExpanded() const { return m_barsExpanded; }
    void setBarsExpanded(bool expanded);
    bool accessoriesRevealed() const { return m_accessoriesRevealed; }

    QString enterMode() const;
    bool legacyLayout() const;
    bool visionModelSelected() const;
    bool compacting() const;
    QVariantList desktopChips() const;
    QVariantList fullMcpBar() const;
    QVariantList collapsedIcons() const;
    QVariantList mcpSheetRows() const;
    bool hasMcpTools() const;
    static QStringList documentNameFilters();
    static QStringList imageNameFilters();

    qint64 contextUsed() const;
    qint64 contextMax() const;
    double contextFraction() const;
    int contextBand() const;
    QString contextPercent() const;
    QString contextLine() const;
    QString contextTooltip() const;
    bool contextLoadedKnown() const;
    bool showCompact() const;

    // The open chat's effective settings (global settings with the chat's overrides).
    AppSettings effectiveSettings() const;
    ComposerToolInputs toolInputs() const;

    // Sending: refused while nothing is sendable, while a reply is generated
    // and while the images of an earlier send are still being prepared.
    Q_INVOKABLE bool send();
    // The Enter rules; true when the key was consumed.
    Q_INVOKABLE bool handleKey(int key, int modifiers, bool autoRepeat);
    Q_INVOKABLE void removeImage(int index);
    Q_INVOKABLE void removeFile(int index);
    Q_INVOKABLE void dismissNotice();
    Q_INVOKABLE void toggleBarsExpanded() { setBarsExpanded(!m_barsExpanded); }
    Q_INVOKABLE void revealAccessories();

    // Files dropped on the composer, and those chosen in the pickers.
    Q_INVOKABLE void dropUrls(const QList<QUrl> &urls);
    void dropPaths(const QStringList &paths);
    Q_INVOKABLE void addDocuments(const QList<QUrl> &urls);
    Q_INVOKABLE void addImageFiles(const QList<QUrl> &urls);

    // The Paste chip and the field's own paste: clipboard text goes in at the
    // caret (replacing a selection); an image on the clipboard is staged.
    Q_INVOKABLE bool pasteAt(int selectionStart, int selectionEnd);
    Q_INVOKABLE bool pasteImage();
    bool stagePastedImage(const QImage &image);

    // What the chat screen's controller asks of the composer.
    Q_INVOKABLE void setText(const QString &text);
    Q_INVOKABLE void insertTranslatePromptFromClipboard();
    Q_INVOKABLE void showAttachmentMenu() { Q_EMIT attachmentMenuRequested(); }
    Q_INVOKABLE void pickVisionImage() { Q_EMIT imagePickerRequested(); }
    Q_INVOKABLE void capturePhoto();
    // Asks the host for camera access, takes one photo and stages it like a
    // picked image; false (with a notice) when none was staged.
    QCoro::Task<bool> capturePhotoAsync();
    bool cameraAvailable() const;
    Q_INVOKABLE void requestFocus() { Q_EMIT focusRequested(); }

    // Tool chips: "proSearch", "searxng", "codeSandbox", "think", "expandBars",
    // "mcpSheet", "integrated:<name>", "server:<label>".
    Q_INVOKABLE void toggleTool(const QString &id);
    Q_INVOKABLE void compact();

    // ---- group-chat mentions and typing prewarm (ComposerModelMentions.cpp) ----
    QVariantList mentionSuggestions() const;
    bool mentionActive() const { return m_mentionQuery.has_value(); }
    // Every edit or caret move of the field (a negative caret: none).
    Q_INVOKABLE void caretMoved(const QString &text, int caret);
    // Writes "@name " over the "@word" before the caret; the field shows the result.
    Q_INVOKABLE void completeMention(const QString &text, int caret, const QString &name);

Q_SIGNALS:
    void inputsChanged();
    void textChanged();
    void stagedChanged();
    void busyChanged();
    void noticeChanged();
    void layoutChanged();
    void settingsChanged();
    void contextChanged();
    void mentionChanged();
    // The field shows `text` with the caret at `cursor` (paste, setText, clear).
    void textReplaced(const QString &text, int cursor);
    // One message: images as data URLs and the documents (empty lists: none).
    void messageReady(const QString &text, const QStringList &imageUrls, const QList<FileAttachment> &files);
    void focusReleased();
    void focusRequested();
    void attachmentMenuRequested();
    void imagePickerRequested();
    void mcpSheetRequested();
    void compactRequested();
    // A tool switch for the chat screen to store: the new value, or for MCP
    // entries the label or name in `target`.
    void toolToggled(const QString &tool, bool value, const QString &target);
    // The initial images are staged: the chat screen drops its copy.
    void initialImagesTaken();

private:
    enum class QueuedKind { Dropped, PickedDocument, PickedImage };
    struct QueuedFile {
        QString path;
        QueuedKind kind;
        QByteArray nativePath{}; // the file system's bytes (names that are not UTF-8)
    };
    // What the worker made of one queued file.
    struct QueuedResult {
        std::optional<FileAttachment> attachment{};
        QString imagePath{};
        QString error{};
    };

    void rewire();
    void setNotice(const QString &notice);
    void replaceText(const QString &text, int cursor);
    void refreshSettings();
    void refreshContextBase();
    // After a change of the chat's messages only: counts again when the
    // messages the count reads changed (a reply being written is not counted,
    // and its text changes many times a second).
    void refreshContextForMessages();
    struct CountedMessages {
        qsizetype count = 0;
        qsizetype chars = 0;
        QString lastId;
        bool operator==(const CountedMessages &) const = default;
    };
    CountedMessages countedMessages() const;
    void enqueue(const QList<QUrl> &urls, QueuedKind kind);
    void processQueue();
    void finishQueued(const QueuedResult &result);
    // Handles a dropped image on the spot; false when the item needs the worker.
    bool stageDroppedImage(const QString &path);
    void finishSend(const QString &text, const QStringList &images, const QList<FileAttachment> &files,
                    const QList<ImageDataUrlResult> &converted);
    void setBusy(bool preparing, bool attachBusy);

    QPointer<ChatProvider> m_chat;
    std::optional<QString> m_mentionQuery;
    QVariantList mentionMembers() const;
    QPointer<SettingsProvider> m_settings;
    QPointer<MessageInputController> m_controller;
    QStringList m_initialImages;
    QList<QMetaObject::Connection> m_connections;
    bool m_generating = false;
    bool m_narrow = false;

    QString m_text;
    QStringList m_images;
    QList<FileAttachment> m_files;
    bool m_preparing = false;
    bool m_attachBusy = false;
    QList<QueuedFile> m_queue;
    QString m_notice;
    bool m_barsExpanded = false;
    bool m_accessoriesRevealed = false;

    // What settingsChanged announces. The engine notifies on every streamed
    // chunk; the bindings (and the chip rows, made again from a new list) are
    // woken only when one of these changed.
    struct SettingsShown {
        QString enterMode;
        bool legacyLayout = false;
        bool visionModelSelected = false;
        bool cameraAvailable = false;
        bool compacting = false;
        bool hasMcpTools = false;
        QVariantList desktopChips;
        QVariantList fullMcpBar;
        QVariantList collapsedIcons;
        QVariantList mcpSheetRows;
        bool operator==(const SettingsShown &) const = default;
    };
    SettingsShown settingsShown() const;
    ChangeGate<SettingsShown> m_settingsShown;

    // The chat's part of the context in use (without the draft) and the maximum,
    // recomputed when the chat or the settings change, not on every keystroke.
    qint64 m_contextBase = 0;
    CountedMessages m_counted; // what m_contextBase was counted from
    qint64 m_contextMax = 0;
    std::optional<qint64> m_loadedContext;
};
