#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "x11_fixture.hpp"
#include "zavc/platform/capture.hpp"

using namespace zavc::mac_capture;
using namespace std::chrono_literals;

namespace {

constexpr unsigned long k_red = 0xFF0000, k_blue = 0x0000FF, k_green = 0x00FF00;

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zavc::test::use_private_display()) GTEST_SKIP() << "no X server";
    // A pattern at (100, 100): red with a blue right half and a green bottom-left corner.
    win_ = client_.make_window(100, 100, 200, 100, k_red, "узор");
    client_.add_patch(win_, 100, 0, 100, 100, k_blue);
    client_.add_patch(win_, 0, 80, 20, 20, k_green);
    // Keep the cursor away from the pattern.
    XWarpPointer(client_.display(), None, DefaultRootWindow(client_.display()), 0, 0, 0, 0, 1800, 1000);
    client_.sync();
    auto content = shareable_content();
    ASSERT_TRUE(content) << content.error().full();
    content_ = *content;
    ASSERT_FALSE(content_->displays.empty());
  }

  static std::array<int, 4> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                                  std::uint32_t y) {
    const std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  // Takes pictures until one of the wanted size arrives.
  static bool take_sized(CaptureStream& s, std::uint32_t w, std::uint32_t h) {
    // Generous: returns at once when a picture comes; a loaded CI machine may be slow.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto r = s.take(std::chrono::steady_clock::now() + 500ms);
      if (r && *r && s.width == w && s.height == h) return true;
    }
    return false;
  }

  zavc::test::TestClient client_;
  Window win_ = 0;
  ContentPtr content_;
};

using Rgba = std::array<int, 4>;

std::uint64_t bounding_box_area(const std::vector<PictureRect>& rects) {
  std::uint64_t x0 = ~0ull, y0 = ~0ull, x1 = 0, y1 = 0;
  for (const auto& r : rects) {
    x0 = std::min<std::uint64_t>(x0, r.x), y0 = std::min<std::uint64_t>(y0, r.y);
    x1 = std::max<std::uint64_t>(x1, r.x + r.width), y1 = std::max<std::uint64_t>(y1, r.y + r.height);
  }
  return rects.empty() ? 0 : (x1 - x0) * (y1 - y0);
}

TEST_F(Capture, AGoneWindowSaysTheCaptureDidNotConnect) {
  auto stream = start_stream(*content_, ContentWindow{0x7ffffff, 0, 0, 100, 100, "нет", -1}, 100, 100, 30);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().full(), "захват не подключился: окна больше нет");
}

TEST_F(Capture, DisplayStreamDeliversThePatternInRgbaOrderAndFullSize) {
  const auto& display = content_->displays.front();
  EXPECT_EQ(display.width, 1920u);
  EXPECT_EQ(display.height, 1080u);
  auto stream = start_stream(*content_, display, 1920, 1080, 30);
  ASSERT_TRUE(stream) << stream.error().full();
  ASSERT_TRUE(take_sized(*stream, 1920, 1080));
  EXPECT_EQ(stream->buffer.size(), std::size_t{1920} * 1080 * 4);
  EXPECT_EQ(pixel(stream->buffer, 1920, 150, 110), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(stream->buffer, 1920, 250, 150), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(stream->buffer, 1920, 105, 195), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(stream->buffer, 1920, 99, 99), (Rgba{0, 0, 0, 255}));
  EXPECT_GE(stream->slot->delivered(), 1u);

  // A crop of the pattern, then the same crop at half size.
  stream->update_configuration(200, 100, SourceRect{100, 100, 200, 100});
  ASSERT_TRUE(take_sized(*stream, 200, 100));
  EXPECT_EQ(pixel(stream->buffer, 200, 10, 10), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(stream->buffer, 200, 190, 90), (Rgba{0, 0, 255, 255}));
  stream->update_configuration(100, 50, SourceRect{100, 100, 200, 100});
  ASSERT_TRUE(take_sized(*stream, 100, 50));
  EXPECT_EQ(pixel(stream->buffer, 100, 20, 20), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(stream->buffer, 100, 80, 20), (Rgba{0, 0, 255, 255}));
}

TEST_F(Capture, CursorIsDrawnIntoThePicture) {
  XWarpPointer(client_.display(), None, DefaultRootWindow(client_.display()), 0, 0, 0, 0, 150, 130);
  client_.sync();
  auto frame = grab_frame(content_->displays.front(), *content_, 1920, 1080);
  ASSERT_TRUE(frame);
  int changed = 0;
  for (std::uint32_t y = 110; y < 150; ++y) {
    for (std::uint32_t x = 130; x < 170; ++x) changed += pixel(frame->data, 1920, x, y) != Rgba{255, 0, 0, 255};
  }
  EXPECT_GT(changed, 10);
}

TEST_F(Capture, WindowGrabAndThumbnails) {
  // The window alone, through its own pixmap, even when another window covers it.
  Window cover = client_.make_window(150, 120, 50, 50, k_green);
  auto frame =
      grab_frame(ContentWindow{static_cast<std::uint32_t>(win_), 100, 100, 200, 100, "узор", 0}, *content_, 200, 100);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 200u);
  EXPECT_EQ(frame->height, 100u);
  EXPECT_EQ(pixel(frame->data, 200, 60, 30), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(frame->data, 200, 150, 50), (Rgba{0, 0, 255, 255}));
  XDestroyWindow(client_.display(), cover);
  client_.sync();

  auto thumb = display_thumbnail(0, 480, 270);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width, 480u);
  EXPECT_EQ(thumb->height, 270u);
  EXPECT_EQ(thumb->data.size(), std::size_t{480} * 270 * 4);
  EXPECT_EQ(pixel(thumb->data, 480, 30, 30), (Rgba{255, 0, 0, 255}));  // (120, 120) on the screen

  auto wthumb = window_thumbnail(win_, 100, 100);
  ASSERT_TRUE(wthumb);
  EXPECT_EQ(wthumb->width, 100u);
  EXPECT_EQ(wthumb->height, 50u);
  EXPECT_FALSE(display_thumbnail(5, 480, 270));
  EXPECT_FALSE(window_thumbnail(std::uint64_t{1} << 33, 480, 270));
}

TEST_F(Capture, ClosedWindowGivesNoPicture) {
  Window gone = client_.make_window(500, 500, 50, 50, k_green);
  XDestroyWindow(client_.display(), gone);
  client_.sync();
  EXPECT_FALSE(grab_frame(ContentWindow{static_cast<std::uint32_t>(gone), 500, 500, 50, 50, "", 0}, *content_, 50, 50));
  EXPECT_FALSE(own_application(*content_));
  EXPECT_TRUE(screen_capture_access());
}

// Whether any of the rectangles holds the pixel.
bool covers(const std::vector<PictureRect>& rects, std::uint32_t x, std::uint32_t y) {
  for (const auto& r : rects) {
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  }
  return false;
}

// What the server reports as changed reaches take(), and nothing comes
// without a change. Each case acts on a still screen and says where a
// picture must show what (or that none comes).
TEST_F(Capture, DamageReachesTakeAndNothingComesWithoutIt) {
  struct Case {
    const char* name;
    bool window_stream;  // a shared window's own stream, else the display's
    std::function<void(zavc::test::TestClient&, Window)> act;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> at;  // a pixel that must change, in the picture
    Rgba colour{};
  };
  const std::vector<Case> cases = {
      {"no change", false, [](auto&, Window) {}, std::nullopt},
      {"one pixel", false,
       [](zavc::test::TestClient& c, Window w) {
         GC gc = XCreateGC(c.display(), w, 0, nullptr);
         XSetForeground(c.display(), gc, k_green);
         XDrawPoint(c.display(), w, gc, 50, 50);
         XFreeGC(c.display(), gc);
       },
       std::pair<std::uint32_t, std::uint32_t>{150, 150}, Rgba{0, 255, 0, 255}},
      {"a moved window", false, [](zavc::test::TestClient& c, Window w) { XMoveWindow(c.display(), w, 700, 500); },
       std::pair<std::uint32_t, std::uint32_t>{710, 510}, Rgba{255, 0, 0, 255}},
      {"a shared window covered by another", true,
       [](zavc::test::TestClient& c, Window) { c.make_window(120, 110, 60, 60, k_green); }, std::nullopt},
      {"a shared window drawn on", true,
       [](zavc::test::TestClient& c, Window w) {
         GC gc = XCreateGC(c.display(), w, 0, nullptr);
         XSetForeground(c.display(), gc, k_green);
         XFillRectangle(c.display(), w, gc, 10, 10, 4, 4);
         XFreeGC(c.display(), gc);
       },
       std::pair<std::uint32_t, std::uint32_t>{11, 11}, Rgba{0, 255, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zavc::test::TestClient client;
    Window win = client.make_window(100, 100, 200, 100, k_red, "окно");
    client.sync();
    CaptureTarget target = content_->displays.front();
    std::uint32_t w = 1920, h = 1080;
    if (c.window_stream)
      target = ContentWindow{static_cast<std::uint32_t>(win), 100, 100, 200, 100, "окно", 0}, w = 200, h = 100;
    auto stream = start_stream(*content_, target, w, h, 60);
    ASSERT_TRUE(stream) << stream.error().full();
    ASSERT_TRUE(stream->follows_damage());
    ASSERT_TRUE(take_sized(*stream, w, h));
    EXPECT_EQ(stream->damage, (std::vector<PictureRect>{{0, 0, w, h}}));  // the first picture is whole
    // Still: nothing, however often it is asked for.
    for (int i = 0; i < 3; ++i) {
      auto r = stream->take(std::chrono::steady_clock::now() + 100ms);
      ASSERT_TRUE(r);
      EXPECT_FALSE(*r) << i;
    }
    c.act(client, win);
    client.sync();
    if (!c.at) {
      auto r = stream->take(std::chrono::steady_clock::now() + 300ms);
      ASSERT_TRUE(r);
      EXPECT_FALSE(*r);
      continue;
    }
    auto [x, y] = *c.at;
    bool seen = false;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      auto r = stream->take(std::chrono::steady_clock::now() + 500ms);
      ASSERT_TRUE(r);
      if (!*r) continue;
      // A display stream says where; a window's own stream reads the window whole.
      if (!c.window_stream) {
        EXPECT_LT(bounding_box_area(stream->damage), std::uint64_t{w} * h / 4);
      }
      seen = covers(stream->damage, x, y) && pixel(stream->buffer, w, x, y) == c.colour;
    }
    EXPECT_TRUE(seen);
    // What did not change stays as it was in the picture (written in parts).
    if (!c.window_stream) {
      EXPECT_EQ(pixel(stream->buffer, w, 1500, 900), (Rgba{0, 0, 0, 255}));
    }
    XDestroyWindow(client.display(), win);
    client.sync();
  }
}

// A scaled stream scales again only what changed: after a small change its
// picture is the one a new stream scales whole from the same screen.
TEST_F(Capture, AScaledPictureAfterAChangeIsTheWholeScaleOfTheScreen) {
  constexpr std::uint32_t w = 1600, h = 900;
  auto stream = start_stream(*content_, content_->displays.front(), w, h, 60);
  ASSERT_TRUE(stream) << stream.error().full();
  ASSERT_TRUE(stream->follows_damage());
  ASSERT_TRUE(take_sized(*stream, w, h));
  // Odd places and sizes, so that the changes end inside target pixels.
  client_.add_patch(win_, 37, 13, 61, 43, k_green);
  client_.add_patch(win_, 151, 71, 7, 29, 0x808080);
  client_.sync();
  bool changed = false;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!changed && std::chrono::steady_clock::now() < deadline) {
    auto r = stream->take(std::chrono::steady_clock::now() + 500ms);
    ASSERT_TRUE(r);
    // Both patches are drawn when the second one is.
    changed = *r && covers(stream->damage, (100 + 151) * w / 1920 + 1, (100 + 71) * h / 1080 + 1) &&
              pixel(stream->buffer, w, (100 + 151) * w / 1920 + 2, (100 + 80) * h / 1080) == (Rgba{128, 128, 128, 255});
  }
  ASSERT_TRUE(changed);
  EXPECT_LT(bounding_box_area(stream->damage), std::uint64_t{w} * h / 4) << "a small change is known as one";
  auto fresh = start_stream(*content_, content_->displays.front(), w, h, 60);
  ASSERT_TRUE(fresh) << fresh.error().full();
  ASSERT_TRUE(take_sized(*fresh, w, h));
  ASSERT_EQ(stream->buffer.size(), fresh->buffer.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < fresh->buffer.size(); ++i) differ += stream->buffer[i] != fresh->buffer[i];
  EXPECT_EQ(differ, 0u);
}

// The cursor is no part of the damage: its move still brings a picture,
// drawn where it went and gone from where it was.
TEST_F(Capture, ACursorMoveReachesTake) {
  auto stream = start_stream(*content_, content_->displays.front(), 1920, 1080, 60);
  ASSERT_TRUE(stream) << stream.error().full();
  ASSERT_TRUE(take_sized(*stream, 1920, 1080));
  auto drawn = [&](std::uint32_t x0, std::uint32_t y0) {
    int n = 0;
    for (std::uint32_t y = y0; y < y0 + 40; ++y) {
      for (std::uint32_t x = x0; x < x0 + 40; ++x) n += pixel(stream->buffer, 1920, x, y) != Rgba{0, 0, 0, 255};
    }
    return n;
  };
  EXPECT_GT(drawn(1780, 980), 10);  // where SetUp put it
  XWarpPointer(client_.display(), None, DefaultRootWindow(client_.display()), 0, 0, 0, 0, 1000, 700);
  client_.sync();
  bool seen = false;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    auto r = stream->take(std::chrono::steady_clock::now() + 500ms);
    ASSERT_TRUE(r);
    seen = *r && drawn(980, 680) > 10;
  }
  ASSERT_TRUE(seen);
  EXPECT_TRUE(covers(stream->damage, 1000, 700));
  EXPECT_LT(bounding_box_area(stream->damage), std::uint64_t{1920} * 1080 / 2);
  EXPECT_EQ(drawn(1780, 980), 0);
}

// A server without DAMAGE: pictures come on the stream's tick, changed or not.
TEST(CaptureWithoutDamage, FallsBackToTheTick) {
  zavc::test::Xvfb server(640, 480, {"-extension", "DAMAGE"});
  ASSERT_FALSE(server.name().empty());
  const char* before = std::getenv("DISPLAY");
  std::string saved = before != nullptr ? before : "";
  setenv("DISPLAY", server.name().c_str(), 1);
  auto stream = start_stream(ShareableContent{}, ContentDisplay{1, 0, 0, 640, 480}, 640, 480, 30);
  if (before != nullptr) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  ASSERT_TRUE(stream) << stream.error().full();
  EXPECT_FALSE(stream->follows_damage());
  for (int i = 0; i < 3; ++i) {
    auto r = stream->take(std::chrono::steady_clock::now() + 20s);
    ASSERT_TRUE(r && *r) << i;
    EXPECT_EQ(stream->width, 640u);
    EXPECT_EQ(stream->damage, (std::vector<PictureRect>{{0, 0, 640, 480}}));
  }
}

// A server without Composite cannot give a window's own pixels: a window
// stream refuses to start rather than read the screen, where whatever
// covers the window would show.
TEST(CaptureWithoutComposite, AWindowStreamDoesNotStart) {
  zavc::test::use_private_display();  // started now, so the client below keeps this server
  zavc::test::Xvfb server(640, 480, {"-extension", "Composite"});
  ASSERT_FALSE(server.name().empty());
  const char* before = std::getenv("DISPLAY");
  std::string saved = before != nullptr ? before : "";
  setenv("DISPLAY", server.name().c_str(), 1);
  std::optional<zavc::Result<CaptureStream>> stream;
  {
    zavc::test::TestClient client;
    Window w = client.make_window(10, 10, 200, 100, k_red, "окно");
    stream = start_stream(ShareableContent{}, ContentWindow{static_cast<std::uint32_t>(w)}, 200, 100, 30);
  }
  if (before != nullptr) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  ASSERT_FALSE(*stream);
  EXPECT_EQ(stream->error().full(), "захват не подключился: окно не снять: у X-сервера нет расширения Composite");
}

}  // namespace
