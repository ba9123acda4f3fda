import QtQuick
import Parvel.App

// The line under a reply that ended short: the repetition guard ended it, or
// it was stopped. The text is kept; this says why it stops there. Hidden for
// every other message.
Text {
    id: line
    property alias chatProvider: mark.chatProvider
    property alias messageId: mark.messageId

    objectName: "replyStopLine"
    // Hidden, it takes no room in the bubble's column; shown, its height is
    // its text's (a height bound to the text's measure looped while the
    // bubble's width settled).
    visible: mark.stoppedByRepetition || mark.stopped
    topPadding: ThemeProvider.theme.labelSmall / 2
    text: mark.stoppedByRepetition ? (AppLocalizations.texts.replyStoppedRepeating ?? "")
                                   : mark.stopped ? (AppLocalizations.texts.replyStopped ?? "") : ""
    wrapMode: Text.Wrap
    font.family: ThemeProvider.theme.fontFamily
    font.pixelSize: ThemeProvider.theme.labelSmall
    font.italic: true
    color: ThemeProvider.theme.onSurfaceVariant

    ReplyStopMark { id: mark }
}
