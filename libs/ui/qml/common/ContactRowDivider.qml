import QtQuick
import Zavlink.Ui

// The line along a contact row's bottom edge; `row` is the row it underlines.
Divider {
    property Item row: parent

    y: row ? row.height - 1 : 0
    width: row ? row.width : 0
    height: 1
}
