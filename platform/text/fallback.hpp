#pragma once
// Font fallback: a FontSpec resolved to its sorted candidates, the faces opened for them
// on first use, and the face each grapheme is shaped with.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/text/face_table.hpp"
#include "platform/text/font_matcher.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::text::detail {

// A resolved FontSpec: the sorted candidates, the faces opened for them so far, and which
// candidate first covers each code point.
struct FallbackList {
  static constexpr std::int32_t unknown = -2;
  static constexpr std::int32_t none = -1;
  static constexpr std::int64_t unloaded = -1;
  static constexpr std::int64_t broken = -2;
  static constexpr char32_t table_size = 0x800;

  CandidateList list;
  std::vector<std::int64_t> faces;         // per candidate: a FaceId, unloaded or broken
  std::optional<FaceId> primary;           // the first candidate that loads
  bool primary_known = false;
  std::array<std::int32_t, table_size> low; // first covering candidate, for small code points
  std::unordered_map<char32_t, std::int32_t> high;

  explicit FallbackList(CandidateList sorted);
  void forget_coverage();
};

class Fallback {
public:
  Fallback(FaceTable& faces, const FontMatcher& matcher) : faces_(faces), matcher_(matcher) {}

  // The list for `spec`, sorted on first use and kept.
  FallbackList& list(const FontSpec& spec);
  // The first candidate that loads; nullopt when none does (no fonts at all).
  std::optional<FaceId> primary(FallbackList& list);
  // The face for one grapheme: the first candidate that has all its visible code points
  // (a colour one first for emoji), else the first that has its first one, else the
  // primary face (its missing glyph). nullopt: the grapheme needs no particular face.
  std::optional<FaceId> face_for(FallbackList& list, std::span<const char32_t> cluster);
  // Forgets every list: a new font can change how any FontSpec resolves.
  void clear() { lists_.clear(); }

private:
  struct SpecHash {
    std::size_t operator()(const FontSpec& spec) const noexcept;
  };

  // The face of candidate `i`, opened on first use; nullopt when it fails to load.
  std::optional<FaceId> face_of(FallbackList& list, std::size_t i);
  bool covers(const FallbackList& list, std::size_t i, char32_t c) const;
  std::int32_t first_covering(FallbackList& list, char32_t c);

  FaceTable& faces_;
  const FontMatcher& matcher_;
  std::unordered_map<FontSpec, std::unique_ptr<FallbackList>, SpecHash> lists_;
};

} // namespace quarnel::text::detail
