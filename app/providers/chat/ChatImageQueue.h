#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "models/GeneratedImageLibraryItem.h"
#include "providers/chat/ChatClock.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ChatEffectiveSettings;
class OpenChat;
class SettingsProvider;

// The pictures of a chat's messages: jobs for the messages' image prompts run
// one at a time on the configured image back-end, their pictures are stored
// with their message, and the open chat's pictures make its library.
class ChatImageQueue
{
public:
    // voicePanelActive: set while the voice-mode panel is open (auto-generation then waits).
    ChatImageQueue(ChatClock clock, OpenChat &open, const ChatEffectiveSettings &effective,
                   const bool &voicePanelActive);
    ~ChatImageQueue();

    struct AssistantImageContent {
        QString content;
        std::optional<QString> expression;
        std::optional<QString> imagePrompt;
    };
    // A finished reply split into the content to store, its expression and its image prompt.
    static AssistantImageContent
    assistantContentWithImagePrompt(const QString &reply, const std::optional<QString> &reasoning, bool keepReasoning);
    // Queues a picture for the message and runs the queue (one job at a time).
    QCoro::Task<> generateImageForMessage(AppSettings settings, ChatMessage message, QString prompt,
                                          SettingsProvider *settingsProvider, bool deferForVoice = false);
    // Called by the reply routes once a reply is stored: starts auto-generation when it is on.
    void startAutoImageAfterReply(const ChatMessage &message, const AppSettings &settings);
    bool isImageGeneratingFor(const QString &messageId) const;
    bool isImageGenQueued(const QString &messageId) const;
    double imageGenProgressFor(const QString &messageId) const;
    bool isAutoGeneratingImage() const;
    // The running job's progress (0..1), none while no job runs.
    std::optional<double> runningImageJobProgress() const;
    void cancelImageGeneration(const QString &messageId);
    AppSettings settingsForImageGeneration(const AppSettings &settings, const ChatMessage &message) const;
    void reportImageGenerationFailure(const QString &error);
    QCoro::Task<> attachGeneratedImagesToMessage(std::optional<QString> info, QString messageId, QStringList paths);
    // The open chat's generated pictures, newest first (none without an open chat).
    QList<GeneratedImageLibraryItem> generatedImagesForCurrentConversation() const;
    // Removes the items' pictures from their messages (stored and open) and deletes
    // their files; the number of files deleted.
    QCoro::Task<int> deleteGeneratedLibraryItems(QList<GeneratedImageLibraryItem> items);
    // After a ComfyUI job that saved its workflow by name: the settings switch to the
    // saved workflow; a failed save shows its error.
    QCoro::Task<> selectSavedComfyWorkflow(SettingsProvider *settingsProvider, AppSettings jobSettings,
                                           std::optional<QString> info);

private:
    struct Job;
    QCoro::Task<> autoGenerateImage(ChatMessage message, AppSettings settings);
    QCoro::Task<> pump();
    QCoro::Task<> runJob(std::shared_ptr<Job> job);

    ChatClock m_clock;
    OpenChat &m_open;
    const ChatEffectiveSettings &m_effective;
    const bool &m_voicePanelActive;
    QList<std::shared_ptr<Job>> m_queue;
    std::shared_ptr<Job> m_active;
    std::shared_ptr<AppSettings> m_activeSettings;
    bool m_pumping = false;
    int m_jobCounter = 0;
};
