pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// Quality presets with their frame-rate ceilings and, where the other
// computer can take it, a frame-rate cap. A preset closes the menu; a cap
// leaves it open.
SessionPopupFrame {
    id: root

    required property SessionWindowFacade win
    // The frame-rate cap that leaves the rate to the quality.
    readonly property int rate_by_quality: 0

    readonly property var presets: ["Экономно", "Плавно", "Макс"]
    readonly property var notes: root.win.high_frame_rates ? ["до 30 кадров/с, для медленной связи", "до 60 кадров/с — плавное управление", "до 120 кадров/с, до 4K, больше трафика и нагрузки"] : ["до 20 кадров/с, для медленной связи", "до 30 кадров/с", "до 50 кадров/с, больше трафика"]

    objectName: "quality_menu"
    caption: "КАЧЕСТВО"
    width: 300

    Repeater {
        model: 3

        SessionMenuOption {
            required property int index

            objectName: "preset_" + index
            width: 288
            label: root.presets[index]
            detail: root.notes[index]
            selected: index === root.win.quality_preset
            onClicked: {
                root.win.quality_preset = index;
                root.win.choose_quality(index);
                root.close();
            }
        }
    }

    PartLoader {
        objectName: "frame_rate_part"
        active: root.win.screen_exchange_supported
        visible: active
        width: 288
        sourceComponent: Column {
            width: 288
            spacing: Theme.space_025

            Item {
                width: 288
                height: 30

                SessionCaption {
                    x: 12
                    y: 6
                    width: 276
                    height: 24
                    text: "КАДРОВ В СЕКУНДУ"
                }
            }
            Row {
                x: Theme.space_075
                height: 38
                spacing: Theme.space_050

                Repeater {
                    model: [0, 30, 60, 120]

                    Rectangle {
                        id: chip

                        required property int modelData
                        readonly property bool chosen: Math.abs(root.win.frame_rate_cap - modelData) < 0.000001
                        readonly property string label: modelData === root.rate_by_quality ? "Кадры по качеству" : modelData + " кадров в секунду"

                        objectName: "chip_" + modelData
                        width: 66
                        height: 34
                        radius: Theme.radius_100
                        border.width: 1
                        border.color: chosen ? Theme.accent : Theme.border
                        color: chosen ? Theme.accent_wash : chip_area.containsMouse ? Theme.surface_hover : "transparent"

                        Accessible.role: Accessible.Button
                        Accessible.name: chip.label
                        Accessible.onPressAction: chip.choose()

                        function choose() {
                            root.win.frame_rate_cap = chip.modelData;
                            root.win.choose_frame_rate(chip.modelData);
                        }

                        ClickArea {
                            id: chip_area

                            onClicked: chip.choose()
                        }
                        BodyText {
                            anchors.centerIn: parent
                            text: chip.modelData === root.rate_by_quality ? "Авто" : String(chip.modelData)
                            color: chip.chosen ? Theme.accent_text : Theme.text_body

                            Accessible.role: Accessible.StaticText
                            Accessible.name: chip.label
                        }
                    }
                }
            }
            CaptionText {
                objectName: "frame_rate_note"
                width: 276
                text: "Не выше частоты монитора там; размер — под это окно."
                font.pixelSize: Theme.font_caption
                wrapMode: Text.Wrap

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
