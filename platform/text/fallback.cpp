/*
 * Resolves each FontSpec once into a FallbackList and picks the candidate face that shapes each
 * grapheme. Lists are kept per FontSpec. A candidate's face is opened through the FaceTable only
 * when it is first chosen, and a candidate that fails to load is marked broken. Marking one broken
 * also discards the list's cached code-point answers, because they may name it. Those answers are
 * cached in a flat array for code points below table_size and in a hash map above it.
 */
#include "platform/text/fallback.hpp"

#include "platform/text/shape_cache.hpp"
#include "platform/text/unicode.hpp"

namespace quarnel::text::detail {

FallbackList::FallbackList(CandidateList sorted) : list(std::move(sorted)) {
  faces.assign(list.candidates().size(), unloaded);
  forget_coverage();
}

void FallbackList::forget_coverage() {
  low.fill(unknown);
  high.clear();
}

std::size_t Fallback::SpecHash::operator()(const FontSpec& spec) const noexcept {
  // Reuses the shape cache's key hash with empty text and zero size, so equal specs hash equally.
  return static_cast<std::size_t>(ShapeCache::key_hash({}, spec, 0.0f));
}

FallbackList& Fallback::list(const FontSpec& spec) {
  auto found = lists_.find(spec);
  if (found != lists_.end()) return *found->second;
  auto list = std::make_unique<FallbackList>(matcher_.sort(spec));
  return *lists_.emplace(spec, std::move(list)).first->second;
}

std::optional<FaceId> Fallback::face_of(FallbackList& list, std::size_t i) {
  // slot is a reference so that the outcome, a FaceId or broken, is written back into the list.
  std::int64_t& slot = list.faces[i];
  if (slot >= 0) return static_cast<FaceId>(slot);
  if (slot == FallbackList::broken) return std::nullopt;
  const Candidate& candidate = list.list.candidates()[i];
  std::optional<FaceId> id = candidate.memory_face;
  if (!id) id = faces_.open_file(candidate.file, candidate.index);
  if (!id || !faces_.valid(*id)) {
    // Skipped from now on; coverage cached for this candidate must be recomputed.
    slot = FallbackList::broken;
    list.forget_coverage();
    return std::nullopt;
  }
  slot = *id;
  return id;
}

std::optional<FaceId> Fallback::primary(FallbackList& list) {
  if (!list.primary_known) {
    // Walks the candidates in sorted order until one loads. When none loads, primary stays
    // nullopt, and because it is marked known it is not searched again.
    for (std::size_t i = 0; i < list.faces.size() && !list.primary; ++i) list.primary = face_of(list, i);
    list.primary_known = true;
  }
  return list.primary;
}

bool Fallback::covers(const FallbackList& list, std::size_t i, char32_t c) const {
  // A broken candidate covers nothing, so coverage searches move past fonts that failed to load.
  return list.faces[i] != FallbackList::broken &&
         FcCharSetHasChar(list.list.candidates()[i].charset, static_cast<FcChar32>(c));
}

std::int32_t Fallback::first_covering(FallbackList& list, char32_t c) {
  std::int32_t* cached = nullptr;
  if (c < FallbackList::table_size) {
    cached = &list.low[c];
  } else if (auto found = list.high.find(c); found != list.high.end()) {
    cached = &found->second;
  } else {
    cached = &list.high.emplace(c, FallbackList::unknown).first->second;
  }
  // Both a found index and none are cached, so a code point that no candidate has is searched only
  // once until coverage is forgotten.
  if (*cached != FallbackList::unknown) return *cached;
  std::int32_t result = FallbackList::none;
  for (std::size_t i = 0; i < list.faces.size(); ++i) {
    if (covers(list, i, c)) {
      result = static_cast<std::int32_t>(i);
      break;
    }
  }
  *cached = result;
  return result;
}

std::optional<FaceId> Fallback::face_for(FallbackList& list, std::span<const char32_t> cluster) {
  // Repeats when the chosen candidate fails to load: it is now broken and excluded by covers, so
  // the next pass picks a later candidate or ends at the primary face; each pass that fails breaks
  // one more candidate.
  for (;;) {
    std::size_t first_visible = cluster.size();
    for (std::size_t k = 0; k < cluster.size(); ++k) {
      if (!ignorable_for_coverage(cluster[k])) {
        first_visible = k;
        break;
      }
    }
    if (first_visible == cluster.size()) return std::nullopt;
    const std::int32_t first = first_covering(list, cluster[first_visible]);
    // No candidate has the first visible code point, so the primary face shapes it and draws its
    // missing glyph.
    if (first < 0) return primary(list);
    std::size_t chosen = static_cast<std::size_t>(first);
    auto covers_all = [&](std::size_t i) {
      for (std::size_t k = first_visible + 1; k < cluster.size(); ++k)
        if (!ignorable_for_coverage(cluster[k]) && !covers(list, i, cluster[k])) return false;
      return true;
    };
    const auto candidates = list.list.candidates();
    if (!candidates[chosen].color && emoji_presentation(cluster)) {
      // Emoji show in colour, as on the desktop, even when the text font has a
      // monochrome glyph for them.
      for (std::size_t i = chosen + 1; i < list.faces.size(); ++i) {
        if (candidates[i].color && covers(list, i, cluster[first_visible]) && covers_all(i)) {
          chosen = i;
          break;
        }
      }
    }
    // For example, with a base letter and a combining mark, where candidate 0 has only the letter
    // and candidate 3 has both, chosen moves from 0 to 3; if no later candidate has all of them,
    // chosen stays at the first that has the letter.
    if (!covers_all(chosen)) {
      for (std::size_t i = chosen + 1; i < list.faces.size(); ++i) {
        if (covers(list, i, cluster[first_visible]) && covers_all(i)) {
          chosen = i;
          break;
        }
      }
    }
    if (auto id = face_of(list, chosen)) return id;
    // That font failed to load and is now marked broken: choose again.
  }
}

} // namespace quarnel::text::detail
