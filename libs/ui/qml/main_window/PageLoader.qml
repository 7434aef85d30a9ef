import QtQuick
import Zavlink.Ui

// Makes one main window page by its type name, handing it the window's
// facade before its first binding reads it. The page is made once, kept and
// as wide as this item; with `fill` also as high. A plain item, not a
// Loader: a focus scope between the page and the window would keep the
// focus a page's field gives up.
Item {
    id: root

    property MainWindowFacade main
    property string page_type: ""
    property bool fill: false
    property Item page: null

    function load() {
        if (root.main === null || root.page_type === "" || root.page !== null)
            return;
        const component = Qt.createComponent(Qt.resolvedUrl(root.page_type + ".qml"));
        if (component.status !== Component.Ready) {
            console.warn(component.errorString());
            return;
        }
        const start = {
            "main": root.main,
            "width": root.width
        };
        if (root.fill)
            start.height = root.height;
        root.page = component.createObject(root, start);
        root.page.width = Qt.binding(() => root.width);
        if (root.fill)
            root.page.height = Qt.binding(() => root.height);
    }

    onMainChanged: load()
    onPage_typeChanged: load()
    Component.onCompleted: load()
}
