import QtQuick
import Zavlink.Ui

// A line icon in a row of the message list, drawn as a picture of its path:
// the software renderer draws a shape past the list's clip (a row scrolled
// out would draw its mark over the header and the pages beside), and a
// picture is drawn again only when its path, colour or size changed, where a
// layer over a shape asked for a second frame each time.
PathPicture {
    color: Theme.text
    implicitWidth: 18
    implicitHeight: 18
}
