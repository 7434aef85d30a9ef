import QtQuick
import Zavlink.Ui

// The user's own avatar in the navigation columns, from the window's profile.
Avatar {
    id: root

    property MainWindowFacade main

    size: 36
    has_photo: root.main.profile_has_photo
    // A QImage has no QML type for the linter; the avatar hands it on as is.
    photo: root.main.profile_photo // qmllint disable type
    initials: root.main.profile_initial
    color_seed: root.main.profile_color_index
    show_online: root.main.profile_flag
}
