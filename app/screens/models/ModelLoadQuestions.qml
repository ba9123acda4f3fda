import QtQuick
import QtQuick.Controls
import Parvel.App

// The settings owner's questions while a model loads on this screen: the
// differing-settings dialog, the reload offer and the blocking spinner of a
// reload. Every question is answered, also when a dialog closes without a choice.
Item {
    id: questions
    property ChatModelLoadPresenter presenter: null
    anchors.fill: parent

    ModelLoadParamsConflictDialog {
        id: conflictDialog
        parent: questions.parent
        onAnswered: function(choice) { if (questions.presenter) questions.presenter.answerConflict(choice) }
    }
    ReloadModelForContextDialog {
        id: reloadDialog
        parent: questions.parent
        onAnswered: function(choice) { if (questions.presenter) questions.presenter.answerReload(choice) }
    }
    Connections {
        target: questions.presenter
        function onConflictDialogRequested(request) { conflictDialog.request = request; conflictDialog.open() }
        function onReloadDialogRequested(request) { reloadDialog.request = request; reloadDialog.open() }
        function onSnackBarRequested(text) { GlassToast.show("info", text) }
    }
    Popup {
        id: blocking
        parent: questions.parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: questions.presenter !== null && questions.presenter.blockingProgress
        x: Math.round(((parent ? parent.width : 0) - width) / 2)
        y: Math.round(((parent ? parent.height : 0) - height) / 2)
        background: Rectangle { radius: 16; color: ThemeProvider.theme.surface }
        contentItem: BusyIndicator { running: blocking.visible; width: 36; height: 36 }
    }
}
