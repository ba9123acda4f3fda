#pragma once

#include "providers/ModelLoadPresenter.h"

#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

// The chat screen's side of the settings owner's model-loading questions: each
// question becomes a signal the screen's QML answers with a dialog. Every
// question is always answered: by the user, by a dialog closed without a
// choice (none), by a newer question of the same kind, or by the screen going
// away (none / false), so the settings owner never waits forever.
class ChatModelLoadPresenter : public ModelLoadPresenter
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat screen's model")
    Q_PROPERTY(bool blockingProgress READ blockingProgress NOTIFY blockingProgressChanged)

public:
    explicit ChatModelLoadPresenter(QObject *parent = nullptr);
    ~ChatModelLoadPresenter() override;

    QCoro::Task<std::optional<ModelLoadConflictAction>>
    showModelLoadParamsConflictDialog(LMStudioModel model, ModelLoadConfigDiff diff) override;
    QCoro::Task<bool> showReloadModelForContextDialog(QString modelLabel, qint64 loadedContextLength,
                                                      qint64 wantedContextLength) override;
    void showBlockingProgress() override;
    void hideBlockingProgress() override;
    void showSnackBar(const QString &messageKey) override;

    bool blockingProgress() const { return m_blocking; }
    bool hasPendingQuestion() const;

    // Answers from the dialogs. Conflict: 0 use the loaded instance, 1 reload,
    // 2 load alongside, anything else none. Reload: 1 reload now, 0 not now, -1 dismissed.
    Q_INVOKABLE void answerConflict(int choice);
    Q_INVOKABLE void answerReload(int choice);

    // "4.0K" style token counts.
    static QString formatTokenCount(qint64 tokens);

Q_SIGNALS:
    // {modelLabel, body, rows: [{label, loaded, wanted}]}
    void conflictDialogRequested(const QVariantMap &dialog);
    // {title, body}
    void reloadDialogRequested(const QVariantMap &dialog);
    void blockingProgressChanged();
    void snackBarRequested(const QString &text);

private:
    struct Question;
    struct OpenQuestions;
    static void finish(std::shared_ptr<Question> &slot, int answer);

    std::shared_ptr<OpenQuestions> m_open;
    bool m_blocking = false;
};
