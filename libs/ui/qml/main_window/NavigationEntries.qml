import QtQuick
import Zavlink.Ui

// The page entries of the main window's navigation (one instance per column
// that shows them): the page list's pages with an entry, in its order, with
// their icons from the shared set, and what each entry shows of the window:
// the badge and the call's mark the page list gives it.
QtObject {
    id: root

    property MainWindowFacade main
    readonly property var entries: {
        const list = [];
        for (const p of UiPages.navigation_pages)
            list.push({
                    "icon": Icons[p.icon],
                    "page": p.page,
                    "name": p.entry_name,
                    "label": p.title,
                    "badge_count": p.badge_count,
                    "badge_accent": p.badge_accent,
                    "call_mark": p.call_mark
                });
        return list;
    }

    // The entry's badge: the page list's rule on the window's count it names.
    function badge(entry: var): string {
        if (root.main === null || entry.badge_count === "")
            return "";
        return UiPages.badge(entry.page, root.main[entry.badge_count]);
    }
    function call_state(entry: var): int {
        return entry.call_mark ? UiNav.call_marker(UiState.call_phase) : UiStates.CallMarker.None;
    }
    function call_status(entry: var): string {
        return entry.call_mark && root.main !== null ? root.main.call_caption : "";
    }
}
