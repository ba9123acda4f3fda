import QtQuick
import Parvel.App

// The line under a reply the repetition guard ended: the text is kept, and this
// says why it stops short. Hidden for every other message.
Text {
    id: line
    property alias chatProvider: mark.chatProvider
    property alias messageId: mark.messageId

    objectName: "repetitionStopLine"
    visible: mark.stoppedByRepetition
    height: visible ? implicitHeight : 0
    topPadding: ThemeProvider.theme.labelSmall / 2
    text: AppLocalizations.texts.replyStoppedRepeating ?? ""
    wrapMode: Text.Wrap
    font.family: ThemeProvider.theme.fontFamily
    font.pixelSize: ThemeProvider.theme.labelSmall
    font.italic: true
    color: ThemeProvider.theme.onSurfaceVariant

    ReplyStopMark { id: mark }
}
