// The avatar pipeline: read, decode, flatten, crop, scale, encode to fit.
#include "zavc/messenger/avatar.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "png_read.hpp"
#include "zavc/core/fd.hpp"
#include "zavc/codec/scale.hpp"
#include "zavc/wire/jpeg.hpp"

namespace zavc::messenger::profiles {
namespace {

// The colour laid under transparent pixels by flatten_alpha.
constexpr std::uint8_t k_back_r = 22, k_back_g = 26, k_back_b = 33;

Error read_error(int err) { return errno_error("файл не прочитан", err); }

// Reads at most k_avatar_max_file + 1 bytes: a larger file is refused
// without being loaded whole. Follows symbolic links: the user picked it.
Result<std::vector<std::uint8_t>> read_picked_file(const std::filesystem::path& path) {
  const core::Fd owned(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = owned.get();
  if (fd < 0) return fail(read_error(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(read_error(errno));
  if (S_ISDIR(st.st_mode)) return fail(read_error(EISDIR));
  // Refuses a large regular file before reading a byte. Other kinds, such as pipes, report no
  // useful size and are caught by the count after the loop.
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > k_avatar_max_file)
    return fail("файл больше 20 МБ");
  std::vector<std::uint8_t> out;
  std::size_t got = 0;
  // The one extra byte tells a file of exactly the limit, which is accepted, from a longer one.
  const std::size_t cap = k_avatar_max_file + 1;
  for (;;) {
    // The buffer grows only when full: 64 KiB, then 128, 256 and so on, never beyond cap. A full
    // buffer at cap means the file is too large, so reading stops.
    if (got == out.size()) {
      if (out.size() >= cap) break;
      out.resize(std::min(cap, std::max<std::size_t>(out.size() * 2, 64 << 10)));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      // A signal interrupted the read before any data came; this is no failure, so it is tried
      // again.
      if (errno == EINTR) continue;
      return fail(read_error(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > k_avatar_max_file) return fail("файл больше 20 МБ");
  // Cuts off the unused tail left by the doubling.
  out.resize(got);
  return out;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

Result<Picture> decode_jpeg_picture(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  // The header alone first: a small file may declare a huge picture.
  auto header = wire::read_jpeg_header(bytes);
  if (!header) return fail(Error("JPEG не читается", header.error()));
  // One factor is widened to 64 bits first, so the product cannot wrap and slip under the limit.
  // The check is repeated on the decoded size, which is what the pixel buffer follows.
  if (std::uint64_t{header->width} * header->height > max_pixels) return fail("картинка слишком большая");
  auto decoded = wire::decode_jpeg(bytes);
  if (!decoded) return fail(Error("JPEG не читается", decoded.error()));
  if (std::uint64_t{decoded->width} * decoded->height > max_pixels) return fail("картинка слишком большая");
  Picture pic;
  pic.width = static_cast<std::uint32_t>(decoded->width);
  pic.height = static_cast<std::uint32_t>(decoded->height);
  pic.rgba = rgb_to_rgba(decoded->rgb);
  return pic;
}

Result<Picture> decode_png_picture(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  auto png = detail::read_png(bytes, max_pixels);
  if (!png) {
    const Error& e = png.error();
    // Both size failures get a plain message of their own; other failures keep the decoder's error
    // as the cause.
    if (e.is(detail::PngFail::TooLarge)) return fail("картинка слишком большая");
    if (e.is(detail::PngFail::NoSize)) return fail("PNG слишком большой");
    return fail(Error("PNG не читается", e));
  }
  Picture pic;
  pic.width = png->width;
  pic.height = png->height;
  switch (png->colour) {
    case detail::PngColour::Gray:
      pic.rgba = gray_to_rgba(png->data);
      break;
    case detail::PngColour::Rgb:
      pic.rgba = rgb_to_rgba(png->data);
      break;
    case detail::PngColour::GrayAlpha:
      pic.rgba = gray_alpha_to_rgba(png->data);
      break;
    case detail::PngColour::Rgba:
      pic.rgba = std::move(png->data);
      break;
  }
  // Frees the decoder's buffer before flatten_alpha allocates another full picture, which lowers
  // the peak memory use.
  png->data = {};
  // Runs for each colour type. Opaque pixels come out unchanged, since with alpha 255 the formula
  // gives s * 255 / 255.
  pic.rgba = flatten_alpha(pic.rgba);
  return pic;
}

// Calls pixel once for each source pixel of In bytes and gives it four bytes to fill. An
// incomplete pixel at the end is dropped: 10 bytes of RGB give 3 pixels, so 12 bytes out. Empty
// input gives an empty result.
template <std::size_t In, class F>
std::vector<std::uint8_t> convert(std::span<const std::uint8_t> src, F pixel) {
  const std::size_t n = src.size() / In;
  std::vector<std::uint8_t> out(n * 4);
  for (std::size_t i = 0; i < n; ++i) pixel(&src[i * In], &out[i * 4]);
  return out;
}

}  // namespace

std::vector<std::uint8_t> gray_to_rgba(std::span<const std::uint8_t> gray) {
  return convert<1>(gray, [](const std::uint8_t* s, std::uint8_t* d) {
    d[0] = d[1] = d[2] = s[0];
    d[3] = 255;
  });
}

std::vector<std::uint8_t> rgb_to_rgba(std::span<const std::uint8_t> rgb) {
  return convert<3>(rgb, [](const std::uint8_t* s, std::uint8_t* d) {
    std::memcpy(d, s, 3);
    d[3] = 255;
  });
}

std::vector<std::uint8_t> gray_alpha_to_rgba(std::span<const std::uint8_t> gray_alpha) {
  return convert<2>(gray_alpha, [](const std::uint8_t* s, std::uint8_t* d) {
    d[0] = d[1] = d[2] = s[0];
    d[3] = s[1];
  });
}

std::vector<std::uint8_t> flatten_alpha(std::span<const std::uint8_t> rgba) {
  return convert<4>(rgba, [](const std::uint8_t* s, std::uint8_t* d) {
    // Alpha weighs the pixel against the background, rounding down. A red of 255 with alpha 128
    // gives (255 * 128 + 127 * 22) / 255 = 138; alpha 0 gives the background itself. The sums are
    // computed as unsigned, wide enough for 255 * 255.
    const unsigned a = s[3];
    d[0] = static_cast<std::uint8_t>((s[0] * a + (255 - a) * k_back_r) / 255);
    d[1] = static_cast<std::uint8_t>((s[1] * a + (255 - a) * k_back_g) / 255);
    d[2] = static_cast<std::uint8_t>((s[2] * a + (255 - a) * k_back_b) / 255);
    d[3] = 255;
  });
}

// Chooses the decoder by the first bytes, not by a file name. Running out of memory in either
// decoder becomes an ordinary error here, so callers need not catch it.
Result<Picture> decode_picture(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  try {
    if (starts_with(bytes, {0xFF, 0xD8, 0xFF})) return decode_jpeg_picture(bytes, max_pixels);
    if (starts_with(bytes, {0x89, 0x50, 0x4E, 0x47})) return decode_png_picture(bytes, max_pixels);
  } catch (const std::bad_alloc&) {
    return fail("картинка слишком большая: не хватило памяти");
  }
  return fail("нужна картинка JPEG или PNG");
}

// Cuts the largest centred square, scales it down and tries the qualities in their listed order.
// The first result within k_avatar_max_bytes wins, so that order decides which quality is
// preferred.
Result<std::vector<std::uint8_t>> make_avatar(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height, const JpegEncoder& encode) {
  if (width < k_avatar_min_side || height < k_avatar_min_side) return fail("картинка слишком маленькая");
  // Callers pass whole pictures; a short buffer is refused rather than read past.
  if (rgba.size() / 4 < std::uint64_t{width} * height)
    return fail(fmt::format("картинка неполная: меньше {}×{} точек", width, height));
  // A 1000×600 picture gives side 600, left 200 and top 0. An odd difference rounds down, so the
  // spare column or row is cut from the right or bottom.
  const std::size_t side = std::min(width, height);
  const std::size_t left = (width - side) / 2;
  const std::size_t top = (height - side) / 2;
  std::vector<std::uint8_t> square;
  try {
    square.resize(side * side * 4);
  } catch (const std::bad_alloc&) {
    return fail("картинка слишком большая: не хватило памяти");
  }
  for (std::size_t y = 0; y < side; ++y)
    std::memcpy(&square[y * side * 4], &rgba[((top + y) * width + left) * 4], side * 4);

  // A picture smaller than k_avatar_side keeps its size; it is never enlarged.
  const std::size_t target = std::min<std::size_t>(side, k_avatar_side);
  auto scaled = codec::scale::resize(square, side, side, target, target);
  if (!scaled) return fail(scaled.error());
  // The full-size square is no longer needed, so its memory is released before encoding starts.
  square = {};
  const auto t = static_cast<std::uint16_t>(target);
  for (std::uint8_t quality : k_avatar_qualities) {
    auto jpeg = encode(*scaled, t, t, quality);
    if (!jpeg) return fail(jpeg.error());
    if (jpeg->size() <= k_avatar_max_bytes) return std::move(*jpeg);
  }
  return fail("картинка не ужимается до 12 КБ");
}

Result<std::vector<std::uint8_t>> make_avatar(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height) {
  return make_avatar(rgba, width, height, wire::encode_jpeg);
}

// Each step hands its error straight back, so a failed read or decode ends the work before the
// next step.
Result<std::vector<std::uint8_t>> avatar_from_file(const std::filesystem::path& path) {
  ZAVC_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> bytes, read_picked_file(path));
  ZAVC_ASSIGN_OR_RETURN(const Picture pic, decode_picture(bytes));
  return make_avatar(pic.rgba, pic.width, pic.height);
}

}  // namespace zavc::messenger::profiles
