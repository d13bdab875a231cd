#pragma once
// Fonts: fontconfig look-up, FreeType faces, HarfBuzz shaping with per-cluster fallback,
// measuring, hit testing on grapheme boundaries, and the glyph cache that every
// back end reads. One FontSystem per process, used on the main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarnel::text {

enum class GenericFamily : std::uint8_t { Serif, SansSerif, Cursive, Fantasy, Monospace };

// CSS font-stretch keywords.
enum class Stretch : std::uint8_t {
  UltraCondensed, ExtraCondensed, Condensed, SemiCondensed, Normal,
  SemiExpanded, Expanded, ExtraExpanded, UltraExpanded,
};

// CSS font-style keywords.
enum class Style : std::uint8_t { Normal, Italic, Oblique };

struct FontSpec {
  std::variant<GenericFamily, std::string> family = GenericFamily::SansSerif;
  std::uint16_t weight = 400; // CSS font-weight, 1..1000; 400 is normal
  Stretch stretch = Stretch::Normal;
  Style style = Style::Normal;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// A line height: a factor of the text size, or an absolute size in logical pixels.
struct LineHeight {
  enum class Kind : std::uint8_t { Relative, Absolute };
  Kind kind = Kind::Relative;
  float value = 1.3f;
  constexpr float resolve(float size) const { return kind == Kind::Relative ? value * size : value; }
  friend bool operator==(const LineHeight&, const LineHeight&) = default;
};

// Index into the FontSystem's table of loaded faces.
using FaceId = std::uint32_t;

struct Glyph {
  FaceId face = 0;
  std::uint32_t id = 0;       // glyph index in the face
  float x = 0.0f;             // pen x of this glyph from the line's start (offsets included)
  float y = 0.0f;             // vertical offset from the baseline, down positive
  float advance = 0.0f;
  std::uint32_t cluster = 0;  // byte offset of the glyph's cluster in the text
  friend bool operator==(const Glyph&, const Glyph&) = default;
};

// One shaped line of text. Immutable once made; drawing primitives share it by pointer.
struct ShapedLine {
  std::string text;
  FontSpec font;
  float size = 0.0f;
  std::vector<Glyph> glyphs;   // in visual order
  float width = 0.0f;          // total advance
  float ascent = 0.0f;         // of the primary face at this size, up positive
  float descent = 0.0f;        // of the primary face at this size, down positive
  // Grapheme boundaries as byte offsets, ascending, first 0, last text.size();
  // boundary_x[i] is the caret x at grapheme_boundaries[i].
  std::vector<std::uint32_t> grapheme_boundaries;
  std::vector<float> boundary_x;
};

// Where the baseline of a line of `line_height` sits below the line box's top.
float baseline_offset(const ShapedLine& line, float line_height);

class ChunkedLine;

struct GlyphImage {
  enum class Format : std::uint8_t { Coverage, Color }; // Coverage: A8; Color: premultiplied BGRA
  Format format = Format::Coverage;
  int width = 0;
  int height = 0;
  int left = 0;   // from the pen position to the image's left edge, pixels
  int top = 0;    // from the baseline up to the image's top edge, pixels
  int stride = 0; // bytes per row
  std::vector<std::uint8_t> pixels;
};

class FontSystem {
public:
  // The desktop's font configuration.
  static std::shared_ptr<FontSystem> create();
  // A private configuration with only these font files (hermetic tests). Every family,
  // generic or named, falls back to the files' families in the order given; files that
  // fontconfig cannot read are left out.
  static std::shared_ptr<FontSystem> create_with_files(std::span<const std::string> files);

  ~FontSystem();
  FontSystem(const FontSystem&) = delete;
  FontSystem& operator=(const FontSystem&) = delete;

  // Adds a whole font file held in memory; false when it cannot be loaded.
  bool load_font(std::span<const std::byte> data);

  // Shapes one line. Never fails: bytes that are not UTF-8 shape as U+FFFD, characters
  // no font has as the primary face's missing glyph; a size <= 0 gives an empty line.
  // Each grapheme takes the first face of the fallback list that has all its characters
  // (emoji prefer a colour face). Results are cached (bounded, least recently used first
  // out): the same text, font and size give the same line while it stays cached.
  std::shared_ptr<const ShapedLine> shape(std::string_view utf8, const FontSpec& font, float size);
  // Shapes `utf8` into `line` (see chunked_line.hpp) with the same glyphs as shape() gives,
  // reshaping only the chunks near where the text differs from the line's last text. Not
  // cached beyond what the line itself keeps.
  void reshape(ChunkedLine& line, std::string_view utf8, const FontSpec& font, float size);

  // Caret x at a byte offset, snapped down to the grapheme boundary at or before it.
  static float caret_x(const ShapedLine& line, std::size_t byte_offset);
  // The grapheme boundary nearest to x.
  static std::size_t offset_at_x(const ShapedLine& line, float x);

  // Path of a face's file ("" for faces loaded from memory).
  std::string_view face_path(FaceId face) const;

  // The glyph cache: a glyph rasterised at `pixel_size` with the pen at a sub-pixel x
  // offset in [0, 1), quantised. The reference stays valid while the FontSystem lives.
  // Outline glyphs: light hinting, 8-bit coverage. Colour glyphs (emoji) come from the
  // nearest bitmap strike scaled to the size and ignore the sub-pixel offset. An empty
  // image for blank glyphs, unknown faces or glyphs, and sizes <= 0 or above 4096.
  const GlyphImage& rasterize(FaceId face, std::uint32_t glyph, float pixel_size, float subpixel_x);
  // Sub-pixel x positions per pixel that rasterize() distinguishes (the offset is
  // rounded down to a multiple of 1 / subpixel_steps).
  static constexpr int subpixel_steps = 4;

  struct Impl;

private:
  explicit FontSystem(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace quarnel::text
