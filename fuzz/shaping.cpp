// Shaping and hit testing of arbitrary bytes with a hermetic font set. Input: four bytes
// of size (a float's bits, so NaN, infinities, negatives and huge sizes all occur), four
// bytes of a probe x for offset_at_x, then the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sanitizer/lsan_interface.h>

#include "fuzz/utf8_check.hpp"
#include "platform/text/font_system.hpp"

#ifndef QUARNEL_FUZZ_FONTS
#define QUARNEL_FUZZ_FONTS                                                                         \
  "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",                                               \
      "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",                                         \
      "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
#endif

namespace {

using quarnel::text::FontSystem;
using quarnel::text::ShapedLine;

[[noreturn]] void fail(const char* what, std::size_t index = 0) {
  std::fprintf(stderr, "shaping: %s (at %zu)\n", what, index);
  std::abort();
}

FontSystem& fonts() {
  static const std::shared_ptr<FontSystem> system = [] {
    const std::vector<std::string> files = {QUARNEL_FUZZ_FONTS};
    for (const std::string& file : files) {
      if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        std::fclose(f);
      } else {
        std::fprintf(stderr, "shaping: font file missing: %s\n", file.c_str());
        std::abort();
      }
    }
    return FontSystem::create_with_files(files);
  }();
  return *system;
}

// Whether `s` is entirely valid UTF-8 (no overlongs, surrogates or values past U+10FFFF).
using quarnel::fuzz::valid_utf8;

bool is_boundary(const ShapedLine& line, std::size_t offset) {
  for (const std::uint32_t b : line.grapheme_boundaries)
    if (b == offset) return true;
  return false;
}

float read_float(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

} // namespace

// Fonts load and the fallback list fills before the first input, out of the leak
// checker's sight: fontconfig links its character sets by offsets, which it cannot follow,
// so they would look leaked while in use.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __lsan::ScopedDisabler not_tracked;
  fonts().shape("a", quarnel::text::FontSpec{}, 16.0f);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  float px = read_float(data);
  const float probe = read_float(data + 4);
  // Mostly sizes people use, so that glyphs get rasterised; sometimes the raw float.
  if ((data[3] & 0x80) == 0 && (data[2] & 1) == 0) px = std::isfinite(px) ? std::fmod(std::fabs(px), 128.0f) : 16.0f;
  const std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);

  FontSystem& system = fonts();
  const auto line_ptr = system.shape(text, quarnel::text::FontSpec{}, px);
  if (!line_ptr) fail("no line");
  const ShapedLine& line = *line_ptr;
  if (line.text != text) fail("line text differs from the input");

  // Boundaries: ascending, first 0, last the size, one caret x each.
  const auto& bounds = line.grapheme_boundaries;
  if (bounds.empty() || bounds.front() != 0 || bounds.back() != text.size()) fail("boundary ends");
  for (std::size_t i = 1; i < bounds.size(); ++i)
    if (bounds[i] <= bounds[i - 1]) fail("boundaries not strictly ascending", i);
  if (line.boundary_x.size() != bounds.size()) fail("boundary_x size");
  if (valid_utf8(text)) {
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
      if ((static_cast<unsigned char>(text[bounds[i]]) & 0xC0) == 0x80) fail("boundary inside a character", i);
  }

  // Carets are finite and run one way across the line.
  const auto& xs = line.boundary_x;
  const bool ascending = xs.back() >= xs.front();
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (!std::isfinite(xs[i])) fail("caret x not finite", i);
    if (i > 0 && (ascending ? xs[i] < xs[i - 1] : xs[i] > xs[i - 1])) fail("caret x not monotone", i);
  }
  if (!std::isfinite(line.width) || line.width < 0.0f) fail("bad width");

  // caret_x snaps down to a boundary: equal inside a grapheme, and the boundary's own x.
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const float at = FontSystem::caret_x(line, bounds[i]);
    if (at != xs[i]) fail("caret_x at a boundary", i);
    for (std::size_t o = bounds[i] + 1; o < bounds[i + 1]; ++o)
      if (FontSystem::caret_x(line, o) != at) fail("caret_x inside a grapheme", o);
  }
  if (FontSystem::caret_x(line, text.size() + 100) != xs.back()) fail("caret_x past the end");

  // offset_at_x gives a boundary for any x, and the nearest one.
  const float probes[] = {probe, -probe, 0.0f, -1.0f, line.width, line.width + 1.0f, NAN, INFINITY,
                          -INFINITY, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
  for (const float x : probes) {
    const std::size_t at = FontSystem::offset_at_x(line, x);
    if (!is_boundary(line, at)) fail("offset_at_x not a boundary", at);
  }
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const std::size_t at = FontSystem::offset_at_x(line, xs[i]);
    // The boundary's own x maps back to a boundary with the same caret x.
    if (FontSystem::caret_x(line, at) != xs[i]) fail("offset_at_x of a caret x", i);
  }

  // Glyphs: clusters inside the text, finite positions; each rasterises.
  const bool drawable = std::isfinite(px) && px > 0.0f && px < 1.0e6f;
  if (!drawable && !line.glyphs.empty()) fail("glyphs for a size that draws nothing");
  for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
    const auto& g = line.glyphs[i];
    if (g.cluster >= text.size()) fail("glyph cluster past the text", i);
    if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.advance)) fail("glyph position", i);
    // Huge images cost time and say nothing new: at large sizes only the first glyph.
    if (px > 256.0f && i > 0) continue;
    const float sub = g.x - std::floor(g.x);
    const auto& image = system.rasterize(g.face, g.id, px, sub);
    if (image.width < 0 || image.height < 0) fail("negative image size", i);
    if (image.width > 0 && image.height > 0) {
      const int bytes = image.format == quarnel::text::GlyphImage::Format::Color ? 4 : 1;
      if (image.stride < image.width * bytes) fail("stride too small", i);
      if (image.pixels.size() < static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height - 1) +
                                    static_cast<std::size_t>(image.width * bytes))
        fail("image pixels too short", i);
    }
  }
  return 0;
}
