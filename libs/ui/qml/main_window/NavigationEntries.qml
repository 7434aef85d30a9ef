import QtQuick
import Zavlink.Ui

// The page entries of the main window's navigation (one instance per column
// that shows them): the page list's pages with an entry, in its order, with
// their icons from the shared set.
QtObject {
    readonly property var entries: {
        const list = [];
        for (const p of UiPages.navigation_pages)
            list.push({
                    "icon": Icons[p.icon],
                    "page": p.page,
                    "name": p.entry_name,
                    "label": p.title
                });
        return list;
    }
}
