import QtQuick
import Parvel.App

// Shown while this desktop has no secret store: typed keys work, but only until
// the app quits, and nothing is written in clear instead. `textKey` picks the
// wording for a key field or for the servers section.
Row {
    id: notice
    property string textKey: "secretStoreMissingKeyNotice"
    // Whether the notice applies; `visible` also depends on the sheet around it.
    readonly property bool shown: !SecretStoreStatus.available
    objectName: "secretStoreNotice"
    visible: shown
    spacing: 8
    AppIcon {
        name: "warning_amber"
        size: 18
        color: ThemeProvider.theme.error
    }
    Text {
        width: notice.width - 26
        text: AppLocalizations.current.text(notice.textKey)
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.error
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
    }
}
