import QtQuick
import Zavlink.Ui

Item {
    id: root

    property MainWindowFacade main
}
