// Shaping, measuring, fallback, hit testing and bad input, against a private font
// configuration (DejaVu Sans, Noto Color Emoji, WenQuanYi Micro Hei, in that order).
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <unistd.h>

#include "platform/text/font_system.hpp"
#include "tests/text/fonts.hpp"

namespace quarnel::text {
namespace {

using test::dejavu_sans;

// Fixture over the shared hermetic font set. shape uses the default FontSpec at 16 px unless a
// size is given. path_of turns a glyph's face index into the font file it came from, so tests can
// tell which face shaped each glyph.
class FontSystemTest : public test::HermeticFontsTest {
protected:
  std::shared_ptr<const ShapedLine> shape(std::string_view text, float size = 16.0f) {
    return fonts().shape(text, FontSpec{}, size);
  }
  std::string path_of(const Glyph& glyph) { return std::string(fonts().face_path(glyph.face)); }

};

// Shapes `text` with HarfBuzz alone, for the expected advances and metrics.
struct Reference {
  // The members are declared blob, face, font so the initialiser list can build each one from the
  // one before; the destructor frees them in the opposite order.
  hb_blob_t* blob;
  hb_face_t* face;
  hb_font_t* font;
  explicit Reference(const std::string& path, float size)
      : blob(hb_blob_create_from_file(path.c_str())), face(hb_face_create(blob, 0)), font(hb_font_create(face)) {
    // The HarfBuzz scale is in 1/64 units, so 16 px gives 1024 and 50 px gives 3200; glyphs()
    // divides the summed advances by 64 to get pixels back.
    const int scale = static_cast<int>(std::lround(size * 64.0f));
    hb_font_set_scale(font, scale, scale);
  }
  ~Reference() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  std::vector<hb_codepoint_t> glyphs(std::string_view text, float& width) {
    hb_buffer_t* buffer = hb_buffer_create();
    // The text length is passed explicitly, and an item length of -1 adds everything from offset 0
    // up to that length.
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    std::vector<hb_codepoint_t> ids;
    hb_position_t total = 0;
    for (unsigned i = 0; i < n; ++i) {
      ids.push_back(info[i].codepoint);
      total += pos[i].x_advance;
    }
    width = static_cast<float>(total) / 64.0f;
    hb_buffer_destroy(buffer);
    return ids;
  }
  // Returns the font's horizontal ascender and descender at the set scale, in 1/64 units; the test
  // divides them by 64 before comparing.
  hb_font_extents_t extents() {
    hb_font_extents_t e{};
    hb_font_get_h_extents(font, &e);
    return e;
  }
};

TEST_F(FontSystemTest, ShapesAndMeasuresLikeHarfBuzzWithTheResolvedFace) {
  struct Case {
    float size;
    float line_height;
  };
  // The default line height is 1.3 times the size: 50 gives 65 and 16 gives 20.8.
  for (const Case c : {Case{50.0f, 65.0f}, Case{16.0f, 20.8f}}) {
    SCOPED_TRACE(c.size);
    const auto line = shape("Quarnel", c.size);
    Reference reference(dejavu_sans, c.size);
    float expected_width = 0.0f;
    const auto expected_ids = reference.glyphs("Quarnel", expected_width);

    ASSERT_EQ(line->glyphs.size(), expected_ids.size());
    for (std::size_t i = 0; i < expected_ids.size(); ++i) {
      EXPECT_EQ(line->glyphs[i].id, expected_ids[i]);
      EXPECT_EQ(path_of(line->glyphs[i]), dejavu_sans);
      // Each ASCII letter here is one byte and one glyph, so glyph i has cluster i.
      EXPECT_EQ(line->glyphs[i].cluster, i);
    }
    EXPECT_FLOAT_EQ(line->width, expected_width);
    EXPECT_GT(line->width, 0.0f);

    const float line_height = LineHeight{}.resolve(c.size);
    EXPECT_FLOAT_EQ(line_height, c.line_height);
    EXPECT_FLOAT_EQ((LineHeight{LineHeight::Kind::Absolute, 30.0f}.resolve(c.size)), 30.0f);

    const hb_font_extents_t extents = reference.extents();
    EXPECT_FLOAT_EQ(line->ascent, extents.ascender / 64.0f);
    // The reference descender is negated before comparing, so the line's descent is expected with
    // the opposite sign.
    EXPECT_FLOAT_EQ(line->descent, -extents.descender / 64.0f);
    // The font's ascent + descent sits centred in the line box.
    const float above = baseline_offset(*line, line_height) - line->ascent;
    const float below = line_height - baseline_offset(*line, line_height) - line->descent;
    EXPECT_NEAR(above, below, 1e-4f);
  }
}

TEST_F(FontSystemTest, FallsBackPerClusterForCharactersThePrimaryFaceLacks) {
  struct Case {
    std::string text;      // "a", the character, "b"
    std::string fallback;  // file of the face that shapes the middle
  };
  // Each text is "a", one cluster, then "b". The middle cluster starts at byte 1, so every middle
  // glyph has cluster 1, and the final "b" sits at the last byte.
  const Case cases[] = {
      {"a\U0001F980b", test::noto_emoji},        // crab: not in DejaVu
      {"a\u65E5b", test::wqy},                   // CJK
      {"a\U0001F469\u200D\U0001F4BBb", test::noto_emoji}, // ZWJ sequence: one glyph
      {"a\U0001F600b", test::noto_emoji},       // DejaVu has a monochrome one; emoji show in colour
      {"a\u2615b", test::noto_emoji},           // emoji presentation below U+1F000
      {"a\u263A\uFE0Fb", test::noto_emoji},     // text-default, emoji asked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto line = shape(c.text);
    ASSERT_GE(line->glyphs.size(), 3u);
    EXPECT_EQ(path_of(line->glyphs.front()), dejavu_sans);
    EXPECT_EQ(path_of(line->glyphs.back()), dejavu_sans);
    // Every glyph between the first and the last must come from the expected fallback face and be
    // a real glyph, not id 0.
    for (std::size_t i = 1; i + 1 < line->glyphs.size(); ++i) {
      EXPECT_EQ(path_of(line->glyphs[i]), c.fallback);
      EXPECT_NE(line->glyphs[i].id, 0u) << "missing glyph";
      EXPECT_EQ(line->glyphs[i].cluster, 1u);
    }
    EXPECT_EQ(line->glyphs.back().cluster, c.text.size() - 1);
    // The pen moves on by every advance.
    float pen = 0.0f;
    for (const Glyph& g : line->glyphs) pen += g.advance;
    EXPECT_NEAR(line->width, pen, 1e-3f);
  }
  // The ZWJ sequence ligates into one emoji.
  EXPECT_EQ(shape("a\U0001F469\u200D\U0001F4BBb")->glyphs.size(), 3u);
  // Text presentation keeps the text font's glyph.
  for (const std::string text : {"\u263A", "\U0001F600\uFE0E"})
    EXPECT_EQ(path_of(shape(text)->glyphs.at(0)), dejavu_sans) << text;
}

TEST_F(FontSystemTest, HitTestingStaysOnGraphemeBoundaries) {
  struct Case {
    std::string text;
    std::vector<std::uint32_t> boundaries;
  };
  const Case cases[] = {
      {"Quarnel", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"e\u0301x", {0, 3, 4}},                                     // combining acute
      {"a\U0001F469\u200D\U0001F4BB", {0, 1, 12}},                 // ZWJ sequence
      {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", {0, 8, 16}},    // two flags
      {"\u65E5\u672C", {0, 3, 6}},
      {"ffi", {0, 1, 2, 3}},                                       // one ligature glyph, three carets
      {"1\uFE0F\u20E3!", {0, 7, 8}},                               // keycap sequence
      {"a\xFF" "b", {0, 1, 2, 3}},                                 // invalid byte
      {"\u0301a", {0, 2, 3}},                                      // lone mark first
      {"", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto line = shape(c.text);
    ASSERT_EQ(line->grapheme_boundaries, c.boundaries);
    ASSERT_EQ(line->boundary_x.size(), c.boundaries.size());
    // The first boundary sits at the left edge and the last at the full width, with x rising and
    // never repeating for these left-to-right texts.
    EXPECT_EQ(line->boundary_x.front(), 0.0f);
    EXPECT_NEAR(line->boundary_x.back(), line->width, 1e-3f);
    EXPECT_TRUE(std::is_sorted(line->boundary_x.begin(), line->boundary_x.end()));
    EXPECT_EQ(std::adjacent_find(line->boundary_x.begin(), line->boundary_x.end()), line->boundary_x.end())
        << "every grapheme has room for a caret";

    // A caret inside a grapheme snaps to its start.
    for (std::size_t offset = 0; offset <= c.text.size() + 2; ++offset) {
      // upper_bound finds the first boundary past the offset, and prev steps back to the grapheme
      // start. Offsets beyond the text, tried up to two bytes past it, snap to the last boundary.
      const auto snapped = *std::prev(std::upper_bound(c.boundaries.begin(), c.boundaries.end(), offset));
      EXPECT_EQ(FontSystem::caret_x(*line, offset), FontSystem::caret_x(*line, snapped)) << offset;
    }
    // Every x maps to a boundary, and each boundary's own x maps back to it.
    const std::set<std::uint32_t> allowed(c.boundaries.begin(), c.boundaries.end());
    // The sweep runs from 10 px left of the line to 10 px right of it in quarter-pixel steps, so
    // positions that must clamp are covered too.
    for (float x = -10.0f; x < line->width + 10.0f; x += 0.25f)
      EXPECT_TRUE(allowed.contains(static_cast<std::uint32_t>(FontSystem::offset_at_x(*line, x)))) << x;
    for (std::size_t i = 0; i < c.boundaries.size(); ++i) {
      // offset_at_x can return only one offset for a given x, so a boundary sharing its x with the
      // previous one is skipped.
      if (i > 0 && line->boundary_x[i] == line->boundary_x[i - 1]) continue;
      EXPECT_EQ(FontSystem::offset_at_x(*line, line->boundary_x[i]), c.boundaries[i]);
    }
  }
}

TEST_F(FontSystemTest, RightToLeftCaretsRunFromTheRightEdge) {
  const std::string text = "\u05E9\u05DC\u05D5\u05DD"; // Hebrew, four letters
  const auto line = shape(text);
  // Each Hebrew letter here takes two bytes, giving five boundaries.
  ASSERT_EQ(line->grapheme_boundaries, (std::vector<std::uint32_t>{0, 2, 4, 6, 8}));
  // Offset 0 is at the right edge and the end of the text is at x = 0, so boundary_x falls from
  // first to last.
  EXPECT_NEAR(FontSystem::caret_x(*line, 0), line->width, 1e-3f);
  EXPECT_EQ(FontSystem::caret_x(*line, text.size()), 0.0f);
  EXPECT_TRUE(std::is_sorted(line->boundary_x.rbegin(), line->boundary_x.rend()));
  // The first letter is drawn rightmost.
  EXPECT_EQ(line->glyphs.back().cluster, 0u);
  // A hit test near an edge returns the offset whose caret is there: the right edge gives 0 and
  // the left edge gives the byte length.
  EXPECT_EQ(FontSystem::offset_at_x(*line, line->width - 0.5f), 0u);
  EXPECT_EQ(FontSystem::offset_at_x(*line, 0.5f), text.size());
  for (std::size_t i = 0; i < line->boundary_x.size(); ++i)
    EXPECT_EQ(FontSystem::offset_at_x(*line, line->boundary_x[i]), line->grapheme_boundaries[i]);
}

TEST_F(FontSystemTest, OffsetAtXPicksTheNearestBoundary) {
  const auto line = shape("Quarnel");
  const auto& xs = line->boundary_x;
  // Just left of the midpoint between two carets picks the left one, and just right of it picks
  // the right one; "Quarnel" has one boundary per byte.
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    const float mid = (xs[i] + xs[i + 1]) / 2.0f;
    EXPECT_EQ(FontSystem::offset_at_x(*line, mid - 0.1f), i);
    EXPECT_EQ(FontSystem::offset_at_x(*line, mid + 0.1f), i + 1);
  }
  // Positions far outside the line clamp to 0 or to 7, the text length, and NaN falls to 0.
  EXPECT_EQ(FontSystem::offset_at_x(*line, -100.0f), 0u);
  EXPECT_EQ(FontSystem::offset_at_x(*line, 1e9f), 7u);
  EXPECT_EQ(FontSystem::offset_at_x(*line, std::nanf("")), 0u);
}

TEST_F(FontSystemTest, InvalidUtf8ShapesAsReplacementCharactersAtTheOriginalOffsets) {
  Reference reference(dejavu_sans, 16.0f);
  hb_codepoint_t replacement = 0;
  // The reference font's nominal glyph for U+FFFD is the id that every bad byte should shape to.
  ASSERT_TRUE(hb_font_get_nominal_glyph(reference.font, 0xFFFD, &replacement));
  struct Case {
    std::string text;
    std::vector<std::uint32_t> replaced; // byte offsets that shape as U+FFFD
  };
  const Case cases[] = {
      {"\xFF", {0}},
      {"a\xC3", {1}},                 // truncated sequence at the end
      {"\xC3(", {0}},                 // bad continuation
      {"\xED\xA0\x80z", {0, 1, 2}},   // encoded surrogate
      {"\xC0\xAF", {0, 1}},           // overlong
      {"ok\xF4\x90\x80\x80", {2, 3, 4, 5}}, // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const auto line = shape(c.text);
    EXPECT_EQ(line->text, c.text);
    std::vector<std::uint32_t> replaced;
    for (const Glyph& g : line->glyphs) {
      // Clusters index the original bytes, not a re-encoded string in which each U+FFFD would take
      // three bytes.
      ASSERT_LT(g.cluster, c.text.size());
      if (g.id == replacement) replaced.push_back(g.cluster);
    }
    EXPECT_EQ(replaced, c.replaced);
    // The last boundary is the byte length, so a caret can still reach the end after bad bytes.
    EXPECT_EQ(line->grapheme_boundaries.back(), c.text.size());
  }
}

TEST_F(FontSystemTest, DegenerateInputGivesEmptyOrBoxedLinesWithoutFailing) {
  // Empty text still has the face's metrics, for the caret.
  const auto empty = shape("");
  EXPECT_TRUE(empty->glyphs.empty());
  EXPECT_EQ(empty->width, 0.0f);
  EXPECT_GT(empty->ascent, 0.0f);
  // Offsets and x positions beyond an empty line clamp to its only boundary, 0.
  EXPECT_EQ(FontSystem::caret_x(*empty, 5), 0.0f);
  EXPECT_EQ(FontSystem::offset_at_x(*empty, 40.0f), 0u);

  // Sizes that are zero, negative or not finite give no glyphs, yet the boundaries stay: 8 for the
  // 7 letters, with the caret at offset 3 still at x 0.
  for (const float size : {0.0f, -3.0f, std::nanf(""), INFINITY}) {
    SCOPED_TRACE(size);
    const auto line = shape("Quarnel", size);
    EXPECT_TRUE(line->glyphs.empty());
    EXPECT_EQ(line->width, 0.0f);
    EXPECT_EQ(line->grapheme_boundaries.size(), 8u);
    EXPECT_EQ(FontSystem::caret_x(*line, 3), 0.0f);
  }

  // A private-use character that no font has: the primary face's missing-glyph box.
  const auto missing = shape("\U0010FFFD");
  ASSERT_EQ(missing->glyphs.size(), 1u);
  // Id 0 comes with the DejaVu path, so no fallback is chosen when no face has the character, and
  // the box still has width.
  EXPECT_EQ(missing->glyphs[0].id, 0u);
  EXPECT_EQ(path_of(missing->glyphs[0]), dejavu_sans);
  EXPECT_GT(missing->width, 0.0f);

  // A lone combining mark shapes (on a dotted circle) and is one grapheme.
  const auto mark = shape("\u0301");
  EXPECT_FALSE(mark->glyphs.empty());
  // U+0301 is two bytes, so the lone mark is one grapheme from 0 to 2.
  EXPECT_EQ(mark->grapheme_boundaries, (std::vector<std::uint32_t>{0, 2}));
}

TEST_F(FontSystemTest, ShapesAHundredThousandMixedCharacters) {
  std::string text;
  // One piece has eight characters: three ASCII, one CJK, one emoji, e with a combining mark, and
  // a stray byte. The mark joins the e, giving seven graphemes and 14 bytes per piece. 12500
  // pieces make 100000 characters, 87501 boundaries and 175000 bytes.
  const std::string piece = "ab \u65E5\U0001F980e\u0301\xFF";
  std::size_t characters = 0;
  while (characters < 100000) {
    text += piece;
    characters += 8;
  }
  const auto line = shape(text);
  EXPECT_EQ(line->grapheme_boundaries.size(), characters / 8 * 7 + 1);
  EXPECT_GT(line->width, 0.0f);
  EXPECT_TRUE(std::is_sorted(line->boundary_x.begin(), line->boundary_x.end()));
  for (const Glyph& g : line->glyphs) ASSERT_LT(g.cluster, text.size());
  EXPECT_EQ(FontSystem::offset_at_x(*line, line->width + 1.0f), text.size());
}

// The same text, spec and size hand back the same shared line object, while a new size or weight
// is a different key.
TEST_F(FontSystemTest, RepeatedShapingReturnsTheCachedLine) {
  const auto first = shape("Search");
  EXPECT_EQ(shape("Search").get(), first.get());
  EXPECT_NE(shape("Search", 17.0f).get(), first.get());
  FontSpec bold;
  bold.weight = 700;
  EXPECT_NE(fonts().shape("Search", bold, 16.0f).get(), first.get());
}

// The desktop configuration: the same file that fontconfig's own best match names.
std::string desktop_match(const char* name) {
  // Loads the system configuration independently of the FontSystem under test. It then runs the
  // substitution steps of a fontconfig match, config rules first and defaults second.
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::string file;
  FcChar8* path = nullptr;
  // An empty string means no match or no file name, and the test treats that as a failure.
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<char*>(path);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return file;
}

// Each spec's first glyph must come from the file fontconfig itself picks for the matching name.
// 200 and 100 are fontconfig's own bold weight and italic slant, while FontSpec uses 700 for bold.
TEST(FontSystemDesktopTest, FamiliesResolveAsTheDesktopResolvesThem) {
  const auto fonts = FontSystem::create();
  struct Case {
    FontSpec spec;
    const char* fontconfig_name;
  };
  FontSpec bold;
  bold.weight = 700;
  FontSpec italic;
  italic.style = Style::Italic;
  FontSpec mono;
  mono.family = GenericFamily::Monospace;
  FontSpec serif;
  serif.family = GenericFamily::Serif;
  FontSpec named;
  named.family = std::string("DejaVu Sans Mono");
  const Case cases[] = {
      {FontSpec{}, "sans-serif"}, {bold, "sans-serif:weight=200"}, {italic, "sans-serif:slant=100"},
      {mono, "monospace"},        {serif, "serif"},                {named, "DejaVu Sans Mono"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fontconfig_name);
    const auto line = fonts->shape("Quarnel", c.spec, 16.0f);
    ASSERT_FALSE(line->glyphs.empty());
    const std::string expected = desktop_match(c.fontconfig_name);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(fonts->face_path(line->glyphs[0].face), expected);
  }
  // On this machine (fonts-dejavu-core) the default is DejaVu Sans.
  EXPECT_EQ(fonts->face_path(fonts->shape("Q", FontSpec{}, 16.0f)->glyphs.at(0).face), dejavu_sans);
}

TEST(FontSystemFilesTest, WeightsPickTheMatchingFile) {
  const std::vector<std::string> files = {dejavu_sans, test::dejavu_sans_bold};
  const auto fonts = FontSystem::create_with_files(files);
  struct Case {
    std::uint16_t weight;
    std::string file;
  };
  // With only a regular and a bold file, 700 and 900 pick bold while 400 and 100 pick regular.
  for (const Case& c : {Case{400, dejavu_sans}, Case{700, test::dejavu_sans_bold}, Case{900, test::dejavu_sans_bold},
                        Case{100, dejavu_sans}}) {
    FontSpec spec;
    spec.weight = c.weight;
    const auto line = fonts->shape("Q", spec, 16.0f);
    ASSERT_EQ(line->glyphs.size(), 1u);
    EXPECT_EQ(fonts->face_path(line->glyphs[0].face), c.file) << c.weight;
  }
}

TEST(FontSystemFilesTest, AFontThatFailsToLoadIsSkippedForTheNextCandidate) {
  // The process id keeps the directory apart from other runs of the test.
  const auto dir = std::filesystem::temp_directory_path() / ("quarnel-text-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto copy = (dir / "DejaVuSans.ttf").string();
  std::filesystem::copy_file(dejavu_sans, copy, std::filesystem::copy_options::overwrite_existing);
  const std::vector<std::string> files = {copy, test::wqy};
  const auto fonts = FontSystem::create_with_files(files);
  // Damaged after fontconfig scanned it, before FreeType opens it.
  std::filesystem::resize_file(copy, 100);
  const auto line = fonts->shape("Quarnel", FontSpec{}, 16.0f);
  // The directory is removed before the assertions, so it goes even when one of them returns
  // early.
  std::filesystem::remove_all(dir);
  // All seven letters come from the next candidate, with real glyph ids.
  ASSERT_EQ(line->glyphs.size(), 7u);
  for (const Glyph& g : line->glyphs) {
    EXPECT_EQ(fonts->face_path(g.face), test::wqy);
    EXPECT_NE(g.id, 0u);
  }
}

TEST(FontSystemFilesTest, WithoutAnyFontLinesAreEmptyButHitTestable) {
  const std::vector<std::string> files = {"/nonexistent/font.ttf"};
  const auto fonts = FontSystem::create_with_files(files);
  const auto line = fonts->shape("ab", FontSpec{}, 16.0f);
  EXPECT_TRUE(line->glyphs.empty());
  // With no face, grapheme boundaries still come out, one per byte of "ab", and the caret at the
  // end stays at x 0.
  EXPECT_EQ(line->grapheme_boundaries, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(FontSystem::caret_x(*line, 2), 0.0f);
  EXPECT_TRUE(fonts->rasterize(0, 1, 16.0f, 0.0f).pixels.empty());
  EXPECT_EQ(fonts->face_path(0), "");
}

TEST(FontSystemFilesTest, LoadsFontsFromMemory) {
  const std::vector<std::string> files = {test::wqy};
  const auto fonts = FontSystem::create_with_files(files);
  FontSpec dejavu;
  dejavu.family = std::string("DejaVu Sans");
  // With only WenQuanYi loaded, asking for DejaVu Sans falls back to it.
  EXPECT_EQ(fonts->face_path(fonts->shape("Q", dejavu, 16.0f)->glyphs.at(0).face), test::wqy);

  const std::vector<std::byte> garbage(1000, std::byte{0x42});
  // Bytes that are not a font, and an empty span, are both refused.
  EXPECT_FALSE(fonts->load_font(garbage));
  EXPECT_FALSE(fonts->load_font({}));

  std::ifstream in(dejavu_sans, std::ios::binary);
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(chars.size());
  std::transform(chars.begin(), chars.end(), bytes.begin(), [](char c) { return std::byte(c); });
  ASSERT_TRUE(fonts->load_font(bytes));

  const auto line = fonts->shape("Q", dejavu, 16.0f);
  ASSERT_EQ(line->glyphs.size(), 1u);
  // A face loaded from memory has no path, yet it shapes the same glyph and width as HarfBuzz does
  // on the file.
  EXPECT_EQ(fonts->face_path(line->glyphs[0].face), "");
  Reference reference(dejavu_sans, 16.0f);
  float width = 0.0f;
  EXPECT_EQ(line->glyphs[0].id, reference.glyphs("Q", width).at(0));
  EXPECT_FLOAT_EQ(line->width, width);
}

} // namespace
} // namespace quarnel::text
