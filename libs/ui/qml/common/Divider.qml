import QtQuick
import Zavlink.Ui

// A thin separator between stacked sections; its user gives it its size
// (as a rule 1 px high across the full width).
Rectangle {
    color: Theme.divider
}
