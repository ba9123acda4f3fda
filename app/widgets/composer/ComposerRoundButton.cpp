/*
 * Maps the composer's four state flags to the round button's icon, colour and action, for C++ as a
 * Look and for QML as a map.
 */
#include "widgets/composer/ComposerRoundButton.h"

ComposerRoundButton::Look ComposerRoundButton::decide(bool generating, bool sendable, bool listening, bool canDictate)
{
    // The order matters: a running reply outranks both sending and dictation.
    if (generating) return {QStringLiteral("stop"), true, Action::stop};
    if (!sendable && canDictate && listening) return {QStringLiteral("stop"), true, Action::toggleDictation};
    if (!sendable && canDictate) return {QStringLiteral("mic"), false, Action::toggleDictation};
    return {QStringLiteral("arrow_upward"), listening, Action::send};
}

QVariantMap ComposerRoundButton::look(bool generating, bool sendable, bool listening, bool canDictate)
{
    const Look l = decide(generating, sendable, listening, canDictate);
    // Indexed by the Action value, so the names must keep the enum's order.
    static const char *actions[] = {"stop", "toggleDictation", "send"};
    return {{QStringLiteral("icon"), l.icon},
            {QStringLiteral("danger"), l.danger},
            {QStringLiteral("action"), QString::fromLatin1(actions[int(l.action)])}};
}
