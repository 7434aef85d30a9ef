// The desktop clipboard for plain text: the X11 CLIPBOARD selection as
// UTF-8 text, on a connection of its own. A small thread of the object
// answers other programs' paste requests, large texts included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zavc/core/error.hpp"

namespace zavc::platform {

struct ClipText {
  std::string text;
  // The id() of the Clipboard of this process that put the text there; 0
  // when another program did.
  std::uint64_t writer = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The current text; nothing when the clipboard holds no text (empty, an
  // image, files). Fails when the owning program does not answer.
  virtual Result<std::optional<ClipText>> read_text() = 0;
  // Makes this object the clipboard's owner with the given text.
  virtual Result<void> write_text(std::string text) = 0;
  // Unique within the process, never 0.
  virtual std::uint64_t id() const = 0;
};

// Texts above this are refused on reading.
inline constexpr std::size_t k_clipboard_read_limit = std::size_t{64} << 20;

// Opens the clipboard of $DISPLAY; fails when the X server cannot be reached.
Result<std::unique_ptr<Clipboard>> open_clipboard();

}  // namespace zavc::platform
