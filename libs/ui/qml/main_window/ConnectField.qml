pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The connect card's large input: an ID, an address or a fallback code in
// the monospace font, with a paste button. Every edit and paste goes
// through the controller's formatter; Enter asks to connect.
Item {
    id: root

    property MainWindowFacade main
    readonly property bool enabled_: main ? main.connect_phase === UiStates.ConnectPhase.Idle : false
    // The check is a map: its fields are looked up by name.
    readonly property var check: main ? main.connect_target_check : ({})
    readonly property bool invalid: check.kind === UiStates.TargetKind.Unrecognised
    readonly property bool has_focus: input.activeFocus
    readonly property bool is_empty: input.text === ""
    property alias text: input.text

    implicitHeight: 64

    onMainChanged: input.text = main ? main.connect_text : ""

    PartLoader {
        objectName: "focus_ring"
        active: root.has_focus
        sourceComponent: ConnectFieldFocusRing {
            field_width: root.width
        }
    }

    Rectangle {
        objectName: "field_frame"
        anchors.fill: parent
        color: Theme.surface_sunken
        radius: Theme.radius_150
        border.width: 1
        border.color: root.has_focus ? Theme.accent : root.invalid ? Theme.error_border : Theme.border
    }

    PartLoader {
        objectName: "placeholder"
        active: root.is_empty
        sourceComponent: ConnectFieldPlaceholder {
        }
    }

    TextInput {
        id: input

        objectName: "connect_input"
        x: Theme.space_225
        activeFocusOnTab: true
        width: Math.max(0, root.width - 18 - paste.width - 22)
        height: 64
        clip: true
        enabled: root.enabled_
        verticalAlignment: TextInput.AlignVCenter
        font.family: Theme.family_mono
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        font.pixelSize: text.length < 15 ? Theme.font_connect_id : Theme.font_emphasis
        color: root.enabled_ ? Theme.text : Theme.text_secondary
        selectionColor: Theme.selection
        selectedTextColor: Theme.selection_text
        selectByMouse: true
        Component.onCompleted: text = root.main ? root.main.connect_text : ""

        Accessible.role: Accessible.EditableText
        Accessible.name: "ID, IP-адрес или код запасного режима"

        onTextEdited: root.edited()
        onAccepted: {
            if (root.main && root.main.connect_phase === UiStates.ConnectPhase.Idle && root.check.status === UiStates.TargetStatus.Usable)
                root.main.start_connect();
        }
    }

    // The controller writes the text too (a recent card was chosen).
    Connections {
        target: root.main
        function onConnect_text_changed() {
            if (input.text !== root.main.connect_text)
                input.text = root.main.connect_text;
        }
    }

    // After an edit or a paste: the formatter's text replaces the typed one
    // when it differs, with the cursor at its end.
    function edited() {
        const typed = input.text;
        const shown = main ? main.clean_connect_text(typed) : typed;
        if (shown !== typed) {
            input.text = shown;
            input.cursorPosition = shown.length;
        }
        if (main)
            main.connect_text = input.text;
    }

    function paste_clipboard() {
        input.selectAll();
        input.forceActiveFocus();
        if (!input.canPaste)
            return;
        input.paste();
        edited();
    }

    Rectangle {
        id: paste

        objectName: "paste_button"
        x: root.width - width - 10
        y: Theme.space_125
        width: paste_row.implicitWidth
        height: 44
        radius: 9
        opacity: root.enabled_ ? 1.0 : 0.45
        color: paste_area.pressed ? Theme.surface_pressed : paste_area.containsMouse ? Theme.surface_hover : Theme.surface_raised

        Accessible.role: Accessible.Button
        Accessible.name: "Вставить из буфера обмена"
        Accessible.onPressAction: root.paste_clipboard()

        Row {
            id: paste_row

            leftPadding: Theme.space_175
            rightPadding: Theme.space_175
            spacing: Theme.space_075
            height: 44

            PathIcon {
                y: 14.5
                width: 15
                height: 15
                commands: Icons.clipboard
                color: paste_label.color
            }

            BodyText {
                id: paste_label

                height: 44
                verticalAlignment: Text.AlignVCenter
                text: "Вставить"
                font.pixelSize: Theme.font_default
                color: paste_area.containsMouse ? Theme.text : Theme.text_body
            }
        }

        ClickArea {
            id: paste_area

            objectName: "paste_area"
            enabled: root.enabled_
            onClicked: root.paste_clipboard()
        }

        TabStop {
            active: root.enabled_
            element_radius: 9
            onActivated: root.paste_clipboard()
        }
    }
}
