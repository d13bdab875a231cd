#pragma once
// Font look-up through fontconfig: a FontSpec becomes the sorted list of candidate fonts
// (best match first, then fallbacks) with the characters each covers.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "platform/text/font_system.hpp"

namespace quarnel::text::detail {

struct Candidate {
  std::string file;                 // empty for a memory face
  int index = 0;
  const FcCharSet* charset = nullptr; // owned by the list's font set
  std::optional<FaceId> memory_face; // set for fonts loaded from memory
  bool color = false;                // has colour glyphs (emoji)
};

// The result of one sort; owns the fontconfig patterns the candidates point into.
class CandidateList {
public:
  CandidateList() = default;
  explicit CandidateList(FcFontSet* set);
  ~CandidateList();
  CandidateList(CandidateList&& other) noexcept;
  CandidateList& operator=(CandidateList&& other) noexcept;
  CandidateList(const CandidateList&) = delete;
  CandidateList& operator=(const CandidateList&) = delete;

  std::span<const Candidate> candidates() const { return candidates_; }

private:
  FcFontSet* set_ = nullptr;
  std::vector<Candidate> candidates_;
};

class FontMatcher {
public:
  // The desktop's configuration (generic families resolve as the desktop resolves them).
  static std::unique_ptr<FontMatcher> desktop();
  // A private configuration holding only `files`; every family prefers them in this order.
  static std::unique_ptr<FontMatcher> hermetic(std::span<const std::string> files);
  ~FontMatcher();
  FontMatcher(const FontMatcher&) = delete;
  FontMatcher& operator=(const FontMatcher&) = delete;

  CandidateList sort(const FontSpec& spec) const;
  // Makes a face loaded from memory available to later sorts; false if fontconfig cannot
  // read it.
  bool add_memory_face(void* ft_face, FaceId id);

private:
  explicit FontMatcher(FcConfig* config);

  FcConfig* config_ = nullptr;          // may be null when fontconfig failed: no fonts
  FcFontSet* memory_fonts_ = nullptr;
  std::vector<std::string> preferred_families_; // hermetic: families of the files, in order
};

} // namespace quarnel::text::detail
