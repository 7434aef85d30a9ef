#include "gui/scene_graph.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

#include "zavc/core/log.hpp"

namespace zavc::gui {
namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

bool set_in_env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

std::string gl_renderer() {
  QOpenGLContext context;
  if (!context.create()) return {};
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
  const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::string renderer = text != nullptr ? text : "";
  context.doneCurrent();
  return renderer;
}

bool software_rasteriser(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::array<std::string_view, 5> k_names = {"llvmpipe", "softpipe", "software rasterizer", "swrast",
                                                       "swiftshader"};
  return std::any_of(k_names.begin(), k_names.end(),
                     [&](std::string_view n) { return lower.find(n) != std::string::npos; });
}

void choose_scene_graph() {
  if (set_in_env("QT_QUICK_BACKEND") || set_in_env("QSG_RHI_BACKEND")) return;
  const std::string renderer = gl_renderer();
  if (!renderer.empty() && !software_rasteriser(renderer)) return;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  ZLOG_INFO(k_log, "окна рисует программный рендерер Qt Quick: OpenGL только программный",
            log::kv("renderer", renderer.empty() ? std::string("нет") : renderer));
}

}  // namespace zavc::gui
