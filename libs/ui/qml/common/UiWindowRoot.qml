import QtQuick
import QtQuick.Templates as T

// The root element of every window. Texts inherit its font (family Theme.family_sans;
// each window sets its default size); a `color_scheme` other than 0 replaces
// the system's colour scheme for this window's SchemePalette.
T.ApplicationWindow {
    property int color_scheme: 0

    font.family: Theme.family_sans
}
