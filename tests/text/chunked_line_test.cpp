// A line shaped in chunks must hold exactly what the whole line shaped at once holds: the
// same glyphs at the same places, the same carets and hit tests, before and after edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/text/chunked_line.hpp"
#include "platform/text/font_system.hpp"
#include "tests/text/fonts.hpp"

namespace quarnel::text {
namespace {

class ChunkedLineTest : public test::HermeticFontsTest {
protected:
  // Every glyph, boundary, caret and hit test of `line` against the whole line.
  static void expect_like_whole_line(const ChunkedLine& line, const std::string& text) {
    const auto whole = fonts().shape(text, FontSpec{}, 16.0f);
    ASSERT_EQ(line.text(), text);
    EXPECT_EQ(line.width(), whole->width);
    const ChunkedLine::Slice all = line.slice(0.0f, line.width());
    if (text.empty()) {
      EXPECT_FALSE(all.line);
      return;
    }
    ASSERT_TRUE(all.line);
    EXPECT_EQ(all.x, 0.0);
    EXPECT_EQ(all.line->text, text);
    ASSERT_EQ(all.line->glyphs.size(), whole->glyphs.size());
    for (std::size_t i = 0; i < whole->glyphs.size(); ++i)
      ASSERT_EQ(all.line->glyphs[i], whole->glyphs[i]) << "glyph " << i;
    EXPECT_EQ(all.line->grapheme_boundaries, whole->grapheme_boundaries);
    ASSERT_EQ(all.line->boundary_x.size(), whole->boundary_x.size());
    for (std::size_t i = 0; i < whole->boundary_x.size(); ++i) {
      const std::size_t offset = whole->grapheme_boundaries[i];
      const float x = whole->boundary_x[i];
      ASSERT_NEAR(line.caret_x(offset), x, 1e-3f) << "caret at " << offset;
      // Just either side of every boundary, and half-way to the next one.
      for (const float probe : {x - 0.25f, x + 0.25f,
                                i + 1 < whole->boundary_x.size() ? (x + whole->boundary_x[i + 1]) / 2 : x})
        ASSERT_EQ(line.offset_at_x(probe), FontSystem::offset_at_x(*whole, probe)) << "x " << probe;
    }
  }

  static std::string repeat(const std::string& piece, std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += piece;
    return s;
  }

};

struct Case {
  const char* name;
  std::string text;
};

// Latin with kerning pairs and ligatures, letters without spaces, fallback fonts (CJK,
// colour emoji, ZWJ sequences, flags), combining marks, right-to-left joined script,
// and bytes that are not UTF-8.
std::vector<Case> long_cases() {
  const auto repeat = [](const std::string& piece, std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += piece;
    return s;
  };
  return {
      {"words", repeat("Quarnel searches AVA To, Ty. office flow ", 3000)},
      {"no spaces", repeat("abcdefghij", 3000)},
      {"fallback", repeat("Search \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text \xF0\x9F\xA6\x80 "
                          "caf\xC3\xA9 e\xCC\x81 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"
                          "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA ",
                          3000)},
      {"arabic", repeat("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x83\xD9\x85"
                        "\xD8\xA8\xD9\x8A\xD8\xAA ",
                        3000)},
      {"hebrew", repeat("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D ", 3000)},
      {"invalid bytes", repeat("ab\xFF" "cd\xC3" "ef\xE2\x82 gh", 3000)},
      // Marks that start a grapheme after a control character.
      {"marks after controls", repeat("ab\r\xCC\x81" "cd \n\xCC\x82x1\xCC\x81 \t\xCC\x83", 3000)},
      // Arabic shaped in a left-to-right line, next to joiners and punctuation.
      {"arabic in a latin line",
       "Latin " + repeat("\xD9\x84. \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85, a\xD9\x84\xE2\x80\x8D" "1 "
                         "\xF0\x9F\x87\xB7\xE2\x80\x8D \xD9\x84.",
                         3000)},
      // One run of one face in a right-to-left line: the Latin words take the script of
      // the Hebrew word that starts the run, however far back it is.
      {"latin after hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D " + repeat("AVA To, Ty. office flow ", 3000)},
      // Runs of one face that start with digits and learn their script later, between
      // runs of other faces.
      {"scripts set late in a run",
       "a" + repeat("1, 2. \xF0\x9F\xA6\x80 3 4 \xE6\x97\xA5 5 6 \xD7\xA9 7 8 \xCE\xB1\xCE\xB2 9 ", 3000)},
  };
}

TEST_F(ChunkedLineTest, LongLinesMatchTheWholeLine) {
  for (const Case& c : long_cases()) {
    SCOPED_TRACE(c.name);
    ChunkedLine line;
    fonts().reshape(line, c.text, FontSpec{}, 16.0f);
    EXPECT_GT(line.chunks().size(), 10u) << "a long line is split";
    expect_like_whole_line(line, c.text);
  }
}

TEST_F(ChunkedLineTest, EditsReshapeNearTheChangeAndMatchTheWholeLine) {
  for (const Case& c : long_cases()) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    ChunkedLine line;
    fonts().reshape(line, text, FontSpec{}, 16.0f);
    const auto seams = line.chunks();
    const std::size_t mid = seams[seams.size() / 2].begin;
    const struct {
      const char* what;
      std::size_t at;
      std::size_t erase;
      std::string insert;
    } edits[] = {
        {"type inside a chunk", mid + 5, 0, "x"},
        {"type at a seam", mid, 0, "V"},
        {"type just before a seam", mid - 1, 0, "A"},
        {"delete across seams", mid - 40, 90, ""},
        {"type a space at a seam", mid, 0, " "},
        {"append", std::string::npos, 0, "fi"},
        {"prepend", 0, 0, "1"}, // a digit keeps the direction, so the rest stays
    };
    for (const auto& e : edits) {
      SCOPED_TRACE(e.what);
      const std::size_t at = std::min(e.at, text.size());
      const auto first = line.chunks().front().line;
      const auto last = line.chunks().back().line;
      text.replace(at, std::min(e.erase, text.size() - at), e.insert);
      fonts().reshape(line, text, FontSpec{}, 16.0f);
      expect_like_whole_line(line, text);
      // Chunks far from the edit are kept as they were.
      if (at > 200) {
        EXPECT_EQ(line.chunks().front().line, first);
      }
      if (at + 200 < text.size()) {
        EXPECT_EQ(line.chunks().back().line, last);
      }
    }
  }
}

TEST_F(ChunkedLineTest, DirectionScriptFontAndEmptinessChanges) {
  const std::string latin = repeat("abc def AVA To, ", 2000);
  const std::string hebrew_first = "\xD7\xA9" + latin; // the first strong letter turns it RTL
  // A Han character keeps the line left to right; the letter after it gives the long run
  // of the primary face its script (Greek shapes these Latin words without kerning).
  const std::string greek_run = "\xE6\x97\xA5\xCE\xB1" + latin;
  const std::string latin_run = "\xE6\x97\xA5" "a" + latin;
  ChunkedLine line;
  for (const std::string& text : {latin, hebrew_first, latin, std::string(), latin, greek_run, latin_run, greek_run}) {
    fonts().reshape(line, text, FontSpec{}, 16.0f);
    expect_like_whole_line(line, text);
  }
  // Another size reshapes everything.
  fonts().reshape(line, latin, FontSpec{}, 20.0f);
  EXPECT_EQ(line.width(), fonts().shape(latin, FontSpec{}, 20.0f)->width);
}

TEST_F(ChunkedLineTest, SlicesHoldWholeChunksAroundTheSpan) {
  const std::string text = repeat("Quarnel searches as you type. ", 3000);
  ChunkedLine line;
  fonts().reshape(line, text, FontSpec{}, 16.0f);
  const auto whole = fonts().shape(text, FontSpec{}, 16.0f);
  for (const float x0 : {0.0f, 1234.5f, line.width() / 2, line.width() - 100.0f}) {
    const ChunkedLine::Slice s = line.slice(x0, x0 + 300.0f);
    ASSERT_TRUE(s.line);
    EXPECT_LE(s.x, x0);
    EXPECT_GE(s.x + s.line->width, std::min(x0 + 300.0f, line.width()));
    EXPECT_LT(s.line->text.size(), 1000u) << "only the chunks near the span";
    // The slice starts at the chunk under x0, and each glyph sits where it sits in the
    // whole line.
    std::size_t begin = 0;
    for (const ChunkedLine::Chunk& c : line.chunks())
      if (static_cast<double>(c.before) / 64.0 <= x0) begin = c.begin;
    EXPECT_EQ(s.line->text, text.substr(begin, s.line->text.size()));
    for (const Glyph& g : s.line->glyphs) {
      const auto w = std::lower_bound(whole->glyphs.begin(), whole->glyphs.end(), begin + g.cluster,
                                      [](const Glyph& a, std::size_t cluster) { return a.cluster < cluster; });
      ASSERT_NE(w, whole->glyphs.end());
      ASSERT_EQ(s.x + g.x, static_cast<double>(w->x)) << "cluster " << begin + g.cluster;
      ASSERT_EQ(g.id, w->id);
    }
  }
}

} // namespace
} // namespace quarnel::text
