/*
 * Builds a PNG in memory with libpng. write_png creates the libpng structs, points one row pointer
 * at each packed row and passes them to write, which emits header, optional chunks, pixels and
 * end, while on_write appends the bytes libpng hands over to the output vector.
 */
#include "png_write.hpp"

#include <png.h>

#include <csetjmp>
#include <stdexcept>

namespace zavc::messenger::test {
namespace {

void on_write(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void on_flush(png_structp) {}

bool write(png_structp png, png_infop info, const PngSpec& s, std::vector<png_bytep>* rows) {
  // A libpng error jumps back here and makes write return false. Such a jump runs no destructors,
  // so the row vector has to live in the caller, which still destroys the structs before it
  // throws.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty())
    png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(s.palette.data()),
                 static_cast<int>(s.palette.size() / 3));
  if (!s.trns.empty()) {
    if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
    } else {
      png_color_16 key{};
      // Each key value is a big-endian pair: bytes 1 and 2 give 0x0102, or 258. A missing green or
      // blue pair repeats the first, so two bytes are the minimum.
      key.gray = static_cast<png_uint_16>(s.trns[0] << 8 | s.trns[1]);
      key.red = key.gray;
      key.green = s.trns.size() >= 4 ? static_cast<png_uint_16>(s.trns[2] << 8 | s.trns[3]) : key.gray;
      key.blue = s.trns.size() >= 6 ? static_cast<png_uint_16>(s.trns[4] << 8 | s.trns[5]) : key.gray;
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  png_write_info(png, info);
  png_write_image(png, rows->data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<std::uint8_t> write_png(const PngSpec& s) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, on_write, on_flush);
  // Twelve bytes at height 3 give 4 bytes per row; height 0 must not reach the division.
  const std::size_t row_bytes = s.height == 0 ? 0 : s.rows.size() / s.height;
  std::vector<png_bytep> rows(s.height);
  for (std::size_t y = 0; y < s.height; ++y) rows[y] = const_cast<png_bytep>(s.rows.data() + y * row_bytes);
  const bool ok = write(png, info, s, &rows);
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("PNG not written");
  return out;
}

}  // namespace zavc::messenger::test
