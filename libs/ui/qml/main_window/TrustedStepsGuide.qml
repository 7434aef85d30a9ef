pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// How a device becomes trusted, in three numbered steps: side by side when
// `wide`, one under another otherwise. Only one arrangement exists at a time.
Item {
    id: root

    property bool wide: true
    readonly property var steps: ["Сидя рядом с этим компьютером, подключитесь к нему с того устройства.", "В окне запроса сверьте код и включите «Доверять этому устройству».", "Разрешите доступ — устройство появится в списке выше."]

    implicitHeight: arrangement.item ? arrangement.item.implicitHeight : 0

    PartLoader {
        id: arrangement

        objectName: root.wide ? "steps_wide" : "steps_narrow"
        width: root.width
        sourceComponent: root.wide ? wide_steps : narrow_steps
    }

    Component {
        id: wide_steps

        Row {
            id: row

            readonly property real step_width: Math.max(0, (row.width - 2 * row.spacing) / 3)

            spacing: Theme.space_200

            Repeater {
                model: root.steps

                TrustedStep {
                    required property int index
                    required property string modelData

                    width: row.step_width
                    objectName: "step_" + (index + 1)
                    step_number: index + 1
                    step_text: modelData
                }
            }
        }
    }

    Component {
        id: narrow_steps

        Column {
            id: column

            spacing: Theme.space_150

            Repeater {
                model: root.steps

                TrustedStep {
                    required property int index
                    required property string modelData

                    width: column.width
                    objectName: "step_" + (index + 1)
                    step_number: index + 1
                    step_text: modelData
                }
            }
        }
    }
}
