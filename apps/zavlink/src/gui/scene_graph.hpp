// Which scene graph draws the windows: with only a software OpenGL (Mesa's
// llvmpipe on a machine without a graphics driver, Xvfb, most VMs), Qt Quick's
// own software renderer, which repaints only what changed, costs a fraction
// of redrawing every window whole through the GL rasteriser.
#pragma once

#include <string>
#include <string_view>

namespace zavc::gui {

// The GL_RENDERER text of a rasteriser that runs on the CPU.
bool software_rasteriser(std::string_view renderer);

// GL_RENDERER of the default OpenGL context, empty when there is none.
std::string gl_renderer();

// Before the first window: the software scene graph when the only OpenGL is
// a software one or there is none; nothing when the user chose a backend
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND). Needs the Qt application.
void choose_scene_graph();

}  // namespace zavc::gui
