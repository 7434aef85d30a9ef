// The fixture's comparison of a screenshot with its committed reference.
#pragma once

#include <QImage>
#include <QString>

#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::test {

// Fails the running test when `image` differs from the reference named
// `name` by more than `tolerance` (a missing reference fails too). With
// ZAVC_UPDATE_REFERENCES set it writes the image as the new reference
// instead and prints what changed.
void check_reference(const QString& name, const QImage& image, ShotTolerance tolerance);

}  // namespace zavc::ui::test
