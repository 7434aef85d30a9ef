import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// A chip of a panel row that exists only while it applies: out of the row's
// layout while inactive, never narrower than its chip.
PartLoader {
    visible: active
    Layout.minimumWidth: implicitWidth
}
