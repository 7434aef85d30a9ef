// The still screen the host benchmarks show: a full-screen override-redirect
// window with text-like rows of small blocks, the pointer in its middle.
#pragma once

#include <X11/Xlib.h>

namespace zavc::bench {

// Maps the page over the whole screen and draws it; the caller frees gc and
// the window.
inline Window draw_still_page(Display* d, GC* gc_out) {
  const int screen = DefaultScreen(d);
  const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = 0x202830;
  Window win = XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(d, win);
  GC gc = XCreateGC(d, win, 0, nullptr);
  for (int y = 60; y < h - 40; y += 22) {
    for (int x = 40; x < w - 200; x += 9 + (x * 7 + y) % 23) {
      XSetForeground(d, gc, 0x808080u + static_cast<unsigned>((x * 13 + y * 5) % 0x7F7F7F));
      XFillRectangle(d, win, gc, x, y, 6, 12);
    }
  }
  XWarpPointer(d, None, RootWindow(d, screen), 0, 0, 0, 0, w / 2, h / 2);
  *gc_out = gc;
  return win;
}

}  // namespace zavc::bench
