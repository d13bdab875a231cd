/*
 * Turns a FontSpec into a fontconfig pattern, sorts the configured fonts against it and wraps the
 * sorted set in a CandidateList. For each usable font the list keeps its file or memory FaceId,
 * face index, colour flag and character set. Faces loaded from memory are registered in a private
 * font set under a synthetic file name made of a prefix and the FaceId, which the CandidateList
 * parses back. A hermetic matcher has a bare configuration with only the given files and appends
 * their families to every request, so they act as the fallback chain. The matcher owns its
 * configuration and memory set; each CandidateList owns its sorted set.
 */
#include "platform/text/font_matcher.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fcfreetype.h>

namespace quarnel::text::detail {
namespace {

// Synthetic file names for memory faces are this prefix followed by the FaceId in decimal, so
// FaceId 7 is the prefix followed by 7.
constexpr std::string_view memory_prefix = "quarnel-memory:";

const char* generic_name(GenericFamily family) {
  switch (family) {
    case GenericFamily::Serif: return "serif";
    case GenericFamily::SansSerif: return "sans-serif";
    case GenericFamily::Cursive: return "cursive";
    case GenericFamily::Fantasy: return "fantasy";
    case GenericFamily::Monospace: return "monospace";
  }
  // Reached only for a value outside the enumerators; the default family is used instead.
  return "sans-serif";
}

int fc_width(Stretch stretch) {
  switch (stretch) {
    case Stretch::UltraCondensed: return FC_WIDTH_ULTRACONDENSED;
    case Stretch::ExtraCondensed: return FC_WIDTH_EXTRACONDENSED;
    case Stretch::Condensed: return FC_WIDTH_CONDENSED;
    case Stretch::SemiCondensed: return FC_WIDTH_SEMICONDENSED;
    case Stretch::Normal: return FC_WIDTH_NORMAL;
    case Stretch::SemiExpanded: return FC_WIDTH_SEMIEXPANDED;
    case Stretch::Expanded: return FC_WIDTH_EXPANDED;
    case Stretch::ExtraExpanded: return FC_WIDTH_EXTRAEXPANDED;
    case Stretch::UltraExpanded: return FC_WIDTH_ULTRAEXPANDED;
  }
  return FC_WIDTH_NORMAL;
}

int fc_slant(Style style) {
  switch (style) {
    case Style::Normal: return FC_SLANT_ROMAN;
    case Style::Italic: return FC_SLANT_ITALIC;
    case Style::Oblique: return FC_SLANT_OBLIQUE;
  }
  return FC_SLANT_ROMAN;
}

} // namespace

CandidateList::CandidateList(FcFontSet* set) : set_(set) {
  if (!set_) return;
  candidates_.reserve(static_cast<std::size_t>(set_->nfont));
  for (int i = 0; i < set_->nfont; ++i) {
    FcPattern* font = set_->fonts[i];
    FcChar8* file = nullptr;
    FcCharSet* charset = nullptr;
    int index = 0;
    // Fonts without a file or a charset are skipped, so a candidate's position can differ from its
    // position in the font set.
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) continue;
    // When the pattern has no index, index keeps its 0.
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcBool color = FcFalse;
    FcPatternGetBool(font, FC_COLOR, 0, &color);
    Candidate candidate;
    candidate.index = index;
    candidate.color = color == FcTrue;
    // The charset pointer stays owned by set_, so it is usable only while this CandidateList holds
    // that set.
    candidate.charset = charset;
    const std::string_view path(reinterpret_cast<const char*>(file));
    if (path.starts_with(memory_prefix)) {
      FaceId id = 0;
      const auto digits = path.substr(memory_prefix.size());
      // A suffix that does not parse as a FaceId drops the candidate.
      if (std::from_chars(digits.data(), digits.data() + digits.size(), id).ec != std::errc{}) continue;
      candidate.memory_face = id;
    } else {
      candidate.file = std::string(path);
    }
    candidates_.push_back(std::move(candidate));
  }
}

CandidateList::~CandidateList() {
  if (set_) FcFontSetDestroy(set_);
}

// The source's set is nulled, so only one destructor frees it.
CandidateList::CandidateList(CandidateList&& other) noexcept
    : set_(std::exchange(other.set_, nullptr)), candidates_(std::move(other.candidates_)) {}

CandidateList& CandidateList::operator=(CandidateList&& other) noexcept {
  if (this != &other) {
    // The current set is freed before the other's is taken, since the candidates being replaced
    // point into it.
    if (set_) FcFontSetDestroy(set_);
    set_ = std::exchange(other.set_, nullptr);
    candidates_ = std::move(other.candidates_);
  }
  return *this;
}

// If FcFontSetCreate fails, memory_fonts_ is null: add_memory_face then refuses and sort leaves
// the memory set out.
FontMatcher::FontMatcher(FcConfig* config) : config_(config), memory_fonts_(FcFontSetCreate()) {}

FontMatcher::~FontMatcher() {
  if (memory_fonts_) FcFontSetDestroy(memory_fonts_);
  if (config_) FcConfigDestroy(config_);
}

std::unique_ptr<FontMatcher> FontMatcher::desktop() {
  // Our own copy of the desktop configuration: the process-wide default one is never
  // released (leak checkers flag it), and nothing else here needs to share it.
  return std::unique_ptr<FontMatcher>(new FontMatcher(FcInitLoadConfigAndFonts()));
}

std::unique_ptr<FontMatcher> FontMatcher::hermetic(std::span<const std::string> files) {
  FcConfig* config = FcConfigCreate();
  auto matcher = std::unique_ptr<FontMatcher>(new FontMatcher(config));
  // Without a configuration the matcher still exists, but sort finds no font sets and returns an
  // empty list.
  if (!config) return matcher;
  for (const std::string& file : files) {
    const auto* path = reinterpret_cast<const FcChar8*>(file.c_str());
    // A file that fontconfig cannot add contributes no family.
    if (!FcConfigAppFontAddFile(config, path)) continue;
    // With no configuration files there are no aliases: generic families match nothing,
    // so every request names the files' families after its own, in the order given.
    FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
    // The application set holds every file added so far, so matching on FC_FILE keeps only this
    // file's patterns; a file with several faces can add several families.
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
      FcChar8* font_file = nullptr;
      FcChar8* family = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &font_file) != FcResultMatch) continue;
      if (file != reinterpret_cast<const char*>(font_file)) continue;
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
      std::string name(reinterpret_cast<const char*>(family));
      auto& preferred = matcher->preferred_families_;
      // Duplicates keep their first position: a.ttf with family A, b.ttf with family B and c.ttf
      // with family A give the order A, B.
      if (std::find(preferred.begin(), preferred.end(), name) == preferred.end())
        preferred.push_back(std::move(name));
    }
  }
  return matcher;
}

bool FontMatcher::add_memory_face(void* ft_face, FaceId id) {
  if (!memory_fonts_) return false;
  const std::string file = std::string(memory_prefix) + std::to_string(id);
  // The pattern is read from the already open FreeType face, so fontconfig does not need to open
  // the synthetic file name.
  FcPattern* pattern = FcFreeTypeQueryFace(static_cast<FT_Face>(ft_face),
                                           reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr);
  if (!pattern) return false;
  // On failure the pattern is still ours and is destroyed; on success the set holds it.
  if (!FcFontSetAdd(memory_fonts_, pattern)) {
    FcPatternDestroy(pattern);
    return false;
  }
  return true;
}

CandidateList FontMatcher::sort(const FontSpec& spec) const {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return {};
  // The requested family goes first and the hermetic preferred families after it, so fontconfig
  // ranks them in that order.
  if (const auto* generic = std::get_if<GenericFamily>(&spec.family)) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic_name(*generic)));
  } else {
    const auto& name = std::get<std::string>(spec.family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  }
  for (const std::string& family : preferred_families_)
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // FontSpec weight is unsigned and unchecked, so it is clamped to the CSS range first: 0 becomes
  // 1 and 1200 becomes 1000.
  const int weight = std::clamp<int>(spec.weight, 1, 1000);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_WIDTH, fc_width(spec.stretch));
  FcPatternAddInteger(pattern, FC_SLANT, fc_slant(spec.style));
  // Applies the configuration's substitutions, such as aliases for generic names, and then fills
  // unspecified properties with defaults before the sort.
  FcConfigSubstitute(config_, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);

  // At most three sets: system, application, and the memory set when it holds any font.
  FcFontSet* sets[3];
  int count = 0;
  if (config_) {
    if (FcFontSet* system = FcConfigGetFonts(config_, FcSetSystem)) sets[count++] = system;
    if (FcFontSet* application = FcConfigGetFonts(config_, FcSetApplication)) sets[count++] = application;
  }
  if (memory_fonts_ && memory_fonts_->nfont > 0) sets[count++] = memory_fonts_;
  FcResult result = FcResultNoMatch;
  // No trimming: a font that fails to load later must leave its successors in the list.
  FcFontSet* sorted = count > 0 ? FcFontSetSort(config_, sets, count, pattern, FcFalse, nullptr, &result)
                                : nullptr;
  FcPatternDestroy(pattern);
  // A null sorted set, from having no sets or a failed sort, gives an empty CandidateList.
  return CandidateList(sorted);
}

} // namespace quarnel::text::detail
