// A window on a test display that covers the screen with four coloured
// quarters and records the clicks it receives.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zavc::console::testing {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

class PatternWindow {
 public:
  // Top left, top right, bottom left, bottom right.
  static constexpr std::array<Rgb, 4> k_quarters = {Rgb{224, 32, 32}, Rgb{32, 192, 64}, Rgb{32, 64, 224},
                                                    Rgb{240, 240, 240}};

  explicit PatternWindow(const std::string& display);
  ~PatternWindow();
  bool ok() const;
  int width() const;
  int height() const;
  std::vector<std::pair<int, int>> clicks();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace zavc::console::testing
