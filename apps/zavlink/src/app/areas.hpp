// The window areas of the windowed run, in their start order. Each area
// finds the others' records in the run's shared models.
#pragma once

#include "area/controller.hpp"

namespace zavc::app {

area::Controllers window_areas();

}  // namespace zavc::app
