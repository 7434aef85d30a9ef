// The windows' scene graph: the software one over a software OpenGL.
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <cstdlib>
#include <optional>
#include <string>

#include "gui/scene_graph.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

TEST(SceneGraph, SoftwareRasterisersAreKnownByTheirRendererText) {
  for (const char* soft : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "Mesa swrast",
                           "Google SwiftShader", "LLVMPIPE"}) {
    EXPECT_TRUE(software_rasteriser(soft)) << soft;
  }
  for (const char* gpu : {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "AMD Radeon RX 6600 (radeonsi, navi23)",
                          "NVIDIA GeForce RTX 3060/PCIe/SSE2", "virgl", ""}) {
    EXPECT_FALSE(software_rasteriser(gpu)) << gpu;
  }
}

class EnvUnset {
 public:
  explicit EnvUnset(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
    unsetenv(name);
  }
  ~EnvUnset() {
    if (value_) setenv(name_, value_->c_str(), 1);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

// The test display's Mesa has only llvmpipe: the run takes the software
// scene graph, unless the user named a backend.
TEST(SceneGraph, TheTestDisplaysSoftwareOpenGLGetsTheSoftwareSceneGraph) {
  ui::test::ensure_gui();
  EnvUnset backend("QT_QUICK_BACKEND"), rhi("QSG_RHI_BACKEND");
  const std::string renderer = gl_renderer();
  ASSERT_TRUE(renderer.empty() || software_rasteriser(renderer)) << renderer;
  QQuickWindow::setSceneGraphBackend(QString());
  setenv("QSG_RHI_BACKEND", "opengl", 1);
  choose_scene_graph();
  EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QString()) << "the user's choice stands";
  unsetenv("QSG_RHI_BACKEND");
  choose_scene_graph();
  EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software")) << renderer;
}

}  // namespace
}  // namespace zavc::gui
