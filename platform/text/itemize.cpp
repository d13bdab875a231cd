/*
 * Prepares one piece of a line for shaping. decode joins the piece's code points with those of the
 * text around it and finds its graphemes. choose_faces, called after decode, asks the fallback for
 * each grapheme's face and groups graphemes that share a face into runs. It also carries the run
 * state (the face, and the script HarfBuzz would guess) from grapheme to grapheme, so pieces
 * shaped apart match the same text shaped whole.
 */
#include "platform/text/itemize.hpp"

#include <optional>

#include "platform/text/utf8.hpp"

namespace quarnel::text::detail {

bool strong_script(hb_script_t script) {
  return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN &&
         script != HB_SCRIPT_INVALID;
}

hb_direction_t line_direction(std::string_view utf8) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      // ASCII fast path: OR-ing with 0x20 folds upper case onto lower, so only letters decide,
      // while digits and punctuation are skipped.
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return HB_DIRECTION_LTR;
      ++i;
      continue;
    }
    const Utf8Sequence s = decode_utf8(utf8, i, Resync::EachByte);
    i += s.length;
    const hb_script_t script = hb_unicode_script(unicode, s.code_point);
    if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) continue;
    return hb_script_get_horizontal_direction(script) == HB_DIRECTION_RTL ? HB_DIRECTION_RTL : HB_DIRECTION_LTR;
  }
  return HB_DIRECTION_LTR;
}

void Items::decode(std::string_view utf8, std::string_view before, std::string_view after, RunState entry) {
  // context_ is scratch reused for both sides, so the text before is copied out before the text
  // after is decoded into it.
  decode_text(before, context_);
  with_context.assign(context_.codepoints.begin(), context_.codepoints.end());
  context_before = static_cast<std::uint32_t>(with_context.size());
  decode_text(utf8, decoded);
  with_context.insert(with_context.end(), decoded.codepoints.begin(), decoded.codepoints.end());
  decode_text(after, context_);
  with_context.insert(with_context.end(), context_.codepoints.begin(), context_.codepoints.end());
  grapheme_starts(decoded.codepoints, starts);
  runs.clear();
  own_face.assign(starts.size(), 0);
  grapheme_face.assign(starts.size(), 0);
  state_before.assign(starts.size(), entry);
  exit_state = entry;
  first_run_script = HB_SCRIPT_INVALID;
}

void Items::choose_faces(Fallback& fallback, FallbackList& list, FaceId main_face, RunState entry) {
  const std::span<const char32_t> codepoints = decoded.codepoints;
  std::optional<FaceId> previous;
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  RunState state = entry;
  for (std::size_t g = 0; g < starts.size(); ++g) {
    const std::uint32_t begin = starts[g];
    const std::uint32_t end = g + 1 < starts.size() ? starts[g + 1] : static_cast<std::uint32_t>(codepoints.size());
    std::optional<FaceId> face = fallback.face_for(list, codepoints.subspan(begin, end - begin));
    own_face[g] = face.has_value();
    // A grapheme without a face of its own stays in the run before it.
    if (!face) face = previous ? previous : main_face;
    if (!runs.empty() && runs.back().face == *face)
      runs.back().end = end;
    else
      runs.push_back(Run{*face, begin, end});
    previous = face;
    grapheme_face[g] = *face;
    // HarfBuzz guesses a run's script from its first code point of a real script.
    state_before[g] = state;
    // A new face starts a new run, whose script stays unknown until a code point of a strong
    // script appears. Once the script is known it is not scanned again, matching HarfBuzz's guess
    // from the run's first such code point.
    if (state.face != static_cast<std::int64_t>(*face)) state = RunState{*face, HB_SCRIPT_INVALID};
    for (std::uint32_t k = begin; k < end && !strong_script(state.script); ++k)
      if (const hb_script_t script = hb_unicode_script(unicode, codepoints[k]); strong_script(script))
        state.script = script;
  }
  exit_state = state;
  // Set only when the first run carries on the face of the grapheme just before the piece.
  if (!runs.empty() && entry.face == static_cast<std::int64_t>(runs.front().face)) first_run_script = entry.script;
}

} // namespace quarnel::text::detail
