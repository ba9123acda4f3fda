import QtQuick
import Parvel.App

// The terms of service, held in the app (no network needed).
LegalDocumentPage {
    document: "terms"
}
