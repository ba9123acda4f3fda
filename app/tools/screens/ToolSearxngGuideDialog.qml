import QtQuick
import QtQuick.Controls
import Parvel.App

// "SearXNG Setup": self-hosting with Docker, or a public instance from the
// directory, opened in the system browser.
ToolDialogFrame {
    id: dialog
    objectName: "toolSearxngGuideDialog"
    property ToolSettingsModel model: null
    maxWidth: 480
    minWidth: 360
    title: text("searxngSetup")

    function text(key) { return AppLocalizations.current.text(key) }

    Text {
        width: dialog.bodyWidth
        wrapMode: Text.Wrap
        text: dialog.text("searxngDescription")
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
    }
    Text {
        text: dialog.text("dockerRecommended")
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        font.weight: Font.DemiBold
    }
    ToolNoteBox {
        width: dialog.bodyWidth
        tint: ThemeProvider.theme.surfaceContainerHighest
        monospace: true
        text: "docker run -d \\\n  --name searxng \\\n  -p 8888:8080 \\\n  searxng/searxng"
    }
    Text {
        text: dialog.text("publicInstance")
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        font.weight: Font.DemiBold
    }
    Row {
        spacing: 4
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.text("findPublicInstances")
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall + 1
        }
        ToolOutlineButton {
            objectName: "searxngDirectoryLink"
            outlined: false
            text: dialog.model ? dialog.model.searxngDirectoryHost : ""
            onClicked: if (!dialog.model.openSearxngDirectory()) GlassToast.show("error", dialog.text("couldNotOpenLink"))
        }
    }
    ToolNoteBox {
        width: dialog.bodyWidth
        tint: ThemeProvider.theme.errorContainer
        text: "⚠️ " + dialog.text("selfHostRecommended")
        textSize: ThemeProvider.theme.labelMedium
    }
    buttons: Button {
        text: dialog.text("close")
        onClicked: dialog.close()
    }
}
