import QtQuick
import Parvel.App

// The moderators' voice-pack import, which this version does not have yet.
GlassSettingsScaffold {
    id: page
    title: AppLocalizations.current.text("voiceImportPack")
    Text {
        objectName: "voiceImportNotBuilt"
        x: 24; y: 32
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: AppLocalizations.current.text("settingsComingHere")
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyLarge
    }
}
