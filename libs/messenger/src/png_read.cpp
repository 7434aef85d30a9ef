// libpng decoding for avatars. libpng reports errors by longjmp, so the
// function that calls setjmp keeps no locals with destructors and the
// callbacks it leaves through are plain C-style code.
#include "png_read.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "zavc/messenger/avatar.hpp"

namespace zavc::messenger::profiles::detail {
namespace {

// Per-chunk allocation ceiling: bounds what a compressed ancillary chunk
// may grow to.
constexpr png_alloc_size_t k_chunk_malloc_max = 64u << 20;
constexpr png_uint_32 k_chunk_cache_max = 1000;

struct Source {
  std::span<const std::uint8_t> in;
  std::size_t pos = 0;
  char message[200] = "";
};

[[noreturn]] void on_error(png_structp png, png_const_charp msg) {
  auto* src = static_cast<Source*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", msg != nullptr ? msg : "ошибка декодера");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  if (src->in.size() - src->pos < n) png_error(png, "данные обрываются");
  std::memcpy(out, src->in.data() + src->pos, n);
  src->pos += n;
}

struct Handles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Handles() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

enum class Stage { Done, Failed, TooLarge, NoSize, BadRows };

// Everything that must survive a longjmp lives behind out and rows.
Stage decode(png_structp png, png_infop info, std::uint64_t max_pixels, PngPixels* out, std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return Stage::Failed;
  png_read_info(png, info);
  const png_byte type = png_get_color_type(png, info);
  const png_byte depth = png_get_bit_depth(png, info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  if (std::uint64_t{out->width} * out->height > max_pixels) return Stage::TooLarge;
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  if (row_bytes == 0 || out->height > std::numeric_limits<std::size_t>::max() / row_bytes) return Stage::NoSize;
  const png_byte channels = png_get_channels(png, info);
  if (png_get_bit_depth(png, info) != 8 || row_bytes != std::size_t{out->width} * channels) return Stage::BadRows;
  switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY:
      out->colour = PngColour::Gray;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      out->colour = PngColour::GrayAlpha;
      break;
    case PNG_COLOR_TYPE_RGB:
      out->colour = PngColour::Rgb;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      out->colour = PngColour::Rgba;
      break;
    default:
      // The expansions above leave no palette behind.
      return Stage::BadRows;
  }
  out->data.resize(row_bytes * out->height);
  rows->resize(out->height);
  for (std::size_t y = 0; y < out->height; ++y) (*rows)[y] = out->data.data() + y * row_bytes;
  png_read_image(png, rows->data());
  return Stage::Done;
}

}  // namespace

Result<PngPixels> read_png(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  Source src{bytes};
  Handles h;
  h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, on_error, on_warning);
  if (h.png == nullptr) return fail(PngFail::Decode, "декодер не создан");
  h.info = png_create_info_struct(h.png);
  if (h.info == nullptr) return fail(PngFail::Decode, "декодер не создан");
  png_set_read_fn(h.png, &src, on_read);
  // No side longer than a picture within max_pixels can have with its other
  // side at the avatar's minimum.
  const std::uint64_t side = std::clamp<std::uint64_t>(max_pixels / k_avatar_min_side, 1, PNG_UINT_31_MAX);
  png_set_user_limits(h.png, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side));
  png_set_chunk_cache_max(h.png, k_chunk_cache_max);
  png_set_chunk_malloc_max(h.png, k_chunk_malloc_max);
  // Text, profiles and other ancillary chunks are skipped unread, so a
  // compressed chunk is never inflated.
  png_set_keep_unknown_chunks(h.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

  PngPixels out;
  std::vector<png_bytep> rows;
  Stage stage = Stage::Failed;
  try {
    stage = decode(h.png, h.info, max_pixels, &out, &rows);
  } catch (const std::bad_alloc&) {
    return fail(PngFail::Decode, "не хватило памяти");
  }
  switch (stage) {
    case Stage::Done:
      return out;
    case Stage::TooLarge:
      return fail(PngFail::TooLarge, "картинка слишком большая");
    case Stage::NoSize:
      return fail(PngFail::NoSize, "PNG слишком большой");
    case Stage::BadRows:
      return fail(PngFail::Decode, "неожиданный формат строк");
    case Stage::Failed:
      break;
  }
  return fail(PngFail::Decode, src.message);
}

}  // namespace zavc::messenger::profiles::detail
