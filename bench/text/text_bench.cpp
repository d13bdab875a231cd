// Shaping and glyph-cache costs on the desktop's fonts (sans-serif: DejaVu Sans here).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/text/chunked_line.hpp"
#include "platform/text/font_system.hpp"

namespace {

using quarnel::text::FontSpec;
using quarnel::text::FontSystem;

std::string latin_text(std::size_t characters) {
  const std::string words = "Quarnel searches the content as you type, tab by tab. ";
  std::string text;
  while (text.size() < characters) text += words;
  text.resize(characters);
  return text;
}

std::string mixed_text(std::size_t characters) {
  // Latin with CJK and emoji every few words: several fallback runs.
  const std::u8string piece = u8"Search \u65E5\u672C\u8A9E text \U0001F980 caf\u00E9 e\u0301 ";
  std::string text;
  std::size_t count = 0;
  while (count < characters) {
    text += std::string(piece.begin(), piece.end());
    count += 26;
  }
  return text;
}

FontSystem& fonts() {
  static const auto system = FontSystem::create();
  return *system;
}

void shape_cached(benchmark::State& state, const std::string& text) {
  fonts().shape(text, FontSpec{}, 16.0f);
  for (auto _ : state) benchmark::DoNotOptimize(fonts().shape(text, FontSpec{}, 16.0f));
}

// Every iteration asks for a size the cache has not seen lately (the cache holds 1024
// lines), so each call shapes afresh.
void shape_uncached(benchmark::State& state, const std::string& text) {
  fonts().shape(text, FontSpec{}, 16.0f);
  std::uint32_t i = 0;
  for (auto _ : state) {
    const float size = 16.0f + static_cast<float>(i++ % 8192) / 8192.0f;
    benchmark::DoNotOptimize(fonts().shape(text, FontSpec{}, size));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ShapeQuarnelCached(benchmark::State& state) { shape_cached(state, "Quarnel"); }
void BM_ShapeQuarnelUncached(benchmark::State& state) { shape_uncached(state, "Quarnel"); }
void BM_Shape1000Cached(benchmark::State& state) { shape_cached(state, latin_text(1000)); }
void BM_Shape1000Uncached(benchmark::State& state) { shape_uncached(state, latin_text(1000)); }
void BM_Shape1000MixedUncached(benchmark::State& state) { shape_uncached(state, mixed_text(1000)); }
BENCHMARK(BM_ShapeQuarnelCached);
BENCHMARK(BM_ShapeQuarnelUncached);
BENCHMARK(BM_Shape1000Cached);
BENCHMARK(BM_Shape1000Uncached);
BENCHMARK(BM_Shape1000MixedUncached);

// An editable line after one keystroke: a letter typed or taken back, at the end or in
// the middle of a text of range(0) bytes (words, or letters without spaces when
// range(1) is 1). Chunked reshaping keeps this flat in the length.
void BM_ReshapeKeystroke(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const bool spaces = state.range(1) == 0;
  std::string text;
  if (spaces)
    text = latin_text(bytes);
  else
    while (text.size() < bytes) text += "abcdefghij";
  text.resize(bytes);
  const bool middle = state.range(2) == 1;
  const std::size_t at = middle ? bytes / 2 : bytes;
  quarnel::text::ChunkedLine line;
  fonts().reshape(line, text, FontSpec{}, 16.0f);
  bool typed = false;
  for (auto _ : state) {
    if (typed)
      text.erase(at, 1);
    else
      text.insert(at, 1, 'x');
    typed = !typed;
    fonts().reshape(line, text, FontSpec{}, 16.0f);
    benchmark::DoNotOptimize(line.caret_x(at));
  }
}
BENCHMARK(BM_ReshapeKeystroke)
    ->ArgNames({"bytes", "nospace", "middle"})
    ->ArgsProduct({{200, 10000, 100000}, {0, 1}, {0, 1}});

// The drawn part of a long line: the chunks around 800 px of it.
void BM_SliceOfLongLine(benchmark::State& state) {
  quarnel::text::ChunkedLine line;
  fonts().reshape(line, latin_text(100000), FontSpec{}, 16.0f);
  float x = 0.0f;
  for (auto _ : state) {
    x = x + 800.0f > line.width() ? 0.0f : x + 97.0f;
    benchmark::DoNotOptimize(line.slice(x, x + 800.0f));
  }
}
BENCHMARK(BM_SliceOfLongLine);

void BM_HitTest1000(benchmark::State& state) {
  const auto line = fonts().shape(latin_text(1000), FontSpec{}, 16.0f);
  float x = 0.0f;
  for (auto _ : state) {
    x = x > line->width ? 0.0f : x + 37.0f;
    benchmark::DoNotOptimize(FontSystem::offset_at_x(*line, x));
    benchmark::DoNotOptimize(FontSystem::caret_x(*line, static_cast<std::size_t>(x)));
  }
}
BENCHMARK(BM_HitTest1000);

// A frame's worth of look-ups of glyphs already rasterised.
void BM_GlyphCacheHitsQuarnel(benchmark::State& state) {
  const auto line = fonts().shape("Quarnel", FontSpec{}, 50.0f);
  for (auto _ : state)
    for (const auto& glyph : line->glyphs)
      benchmark::DoNotOptimize(&fonts().rasterize(glyph.face, glyph.id, 50.0f, glyph.x - static_cast<int>(glyph.x)));
}
BENCHMARK(BM_GlyphCacheHitsQuarnel);

// Rasterising a glyph the cache does not hold yet (16 px, every glyph of the face in turn).
void BM_RasterizeUncached(benchmark::State& state) {
  const auto line = fonts().shape("Q", FontSpec{}, 16.0f);
  const auto face = line->glyphs.at(0).face;
  // Kept across runs so that repetitions do not find their glyphs cached.
  static std::uint32_t glyph = 1;
  static float size = 16.0f;
  for (auto _ : state) {
    if (++glyph > 3000) {
      glyph = 1;
      size += 1.0f / 64.0f;
    }
    benchmark::DoNotOptimize(&fonts().rasterize(face, glyph, size, 0.0f));
  }
}
BENCHMARK(BM_RasterizeUncached);

// Start-up: a new FontSystem resolving sans-serif and shaping the heading.
void BM_CreateAndShapeFirstLine(benchmark::State& state) {
  for (auto _ : state) {
    auto system = FontSystem::create();
    benchmark::DoNotOptimize(system->shape("Quarnel", FontSpec{}, 50.0f));
  }
}
BENCHMARK(BM_CreateAndShapeFirstLine)->Unit(benchmark::kMicrosecond);

} // namespace
