/*
 * Passes the chat screen's requests on to the composer that attached last. The handle is a
 * QPointer, so a composer destroyed without detaching reads as null.
 */
#include "widgets/composer/MessageInputController.h"

#include "widgets/composer/ComposerModel.h"

void MessageInputController::attach(ComposerModel *composer)
{
    m_composer = composer;
}

void MessageInputController::detach(const ComposerModel *composer)
{
    // If a new composer attaches before the old one detaches, the old one's late call must leave
    // the new handle alone.
    if (m_composer == composer) m_composer = nullptr;
}

ComposerModel *MessageInputController::attached() const
{
    return m_composer;
}

void MessageInputController::setText(const QString &text)
{
    if (m_composer) m_composer->setText(text);
}

void MessageInputController::insertTranslatePromptFromClipboard()
{
    if (m_composer) m_composer->insertTranslatePromptFromClipboard();
}

void MessageInputController::showAttachmentMenu()
{
    if (m_composer) m_composer->showAttachmentMenu();
}

void MessageInputController::pickVisionImage()
{
    if (m_composer) m_composer->pickVisionImage();
}

void MessageInputController::capturePhoto()
{
    if (m_composer) m_composer->capturePhoto();
}
