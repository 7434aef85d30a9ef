pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The trusted devices page (page 6): one card per trusted device.
Column {
    id: root

    property MainWindowFacade main

    spacing: 24

    PageHeader {
        width: root.width
        title: "Доверенные устройства"
        subtitle: "Ваши устройства, которые заходят на этот компьютер без подтверждения — например, ноутбук, с которого вы подключаетесь, когда вас нет рядом."
        subtitle_max_width: 680
    }

    Column {
        objectName: "trusted_list"
        width: root.width
        spacing: 12

        Repeater {
            model: root.main ? root.main.trusted.trusted_devices : null

            TrustedDeviceRow {
                width: root.width
                onRemove_trust: key => root.main.trusted.remove_trust(key)
            }
        }
    }
}
