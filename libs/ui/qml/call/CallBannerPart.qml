pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The remote-control banner above the call's picture or status, 52 high,
// made while `active`; its button gives control back.
PartLoader {
    id: root

    objectName: "banner_part"
    visible: active
    height: 52

    sourceComponent: RemoteControlBanner {
        objectName: "banner"
        width: root.width
        height: 52
        onTake_back_control: UiState.release_control()
    }
}
