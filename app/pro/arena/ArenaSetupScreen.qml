import QtQuick import Parvel.App

    // Arena set-up. The arena's screens are not built yet: the page says so
    // plainly and leads back.
    Item{id:arena signal closed() readonly property var t:AppLocalizations.texts

                                Rectangle{anchors.fill:parent;
color : ThemeProvider.theme.scaffoldBackground
}
GlassPageHeader{
    id : header width : parent.width title : arena.t.arenaMode   ? ? "" hasBack : true solid
                                                                 : true onBack : arena.closed()
} Text
{
    anchors.centerIn : parent width : Math.min(parent.width - 48, 360) horizontalAlignment : Text.AlignHCenter wrapMode
        : Text.Wrap text : arena.t.screenNotAvailableYet
        ? ? "" font.family : ThemeProvider.theme.fontFamily font.pixelSize
          : ThemeProvider.theme.bodyMedium color : ThemeProvider.theme.onSurfaceVariant
}
}
