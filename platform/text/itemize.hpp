#pragma once
// Itemising a piece of text for shaping: its code points (with the text around it for
// HarfBuzz's context), its graphemes, the face of each, and the runs of graphemes that
// share a face, with the script HarfBuzz will guess for each run.
#include <cstdint>
#include <string_view>
#include <vector>

#include <hb.h>

#include "platform/text/fallback.hpp"
#include "platform/text/unicode.hpp"

namespace quarnel::text::detail {

// Where a piece of a line starts: the face of the grapheme before it (-1 at the line's
// start) and the script HarfBuzz would guess for that face's run from its text so far.
struct RunState {
  std::int64_t face = -1;
  hb_script_t script = HB_SCRIPT_INVALID;
  friend bool operator==(const RunState&, const RunState&) = default;
};

bool strong_script(hb_script_t script);

// A line's direction: that of the script of its first letter, left to right when it has
// none. A long text decides at its first letter, without decoding the rest.
hb_direction_t line_direction(std::string_view utf8);

struct Run {
  FaceId face;
  std::uint32_t begin; // code point indices
  std::uint32_t end;
};

// One itemised piece; the vectors keep their storage from piece to piece.
struct Items {
  DecodedText decoded;                // the piece's code points
  std::vector<char32_t> with_context; // the piece's code points with the text around it
  std::uint32_t context_before = 0;   // code points before the piece in with_context
  std::vector<std::uint32_t> starts;  // code point index of each grapheme
  std::vector<Run> runs;
  std::vector<std::uint8_t> own_face;  // per grapheme: it chose a face itself
  std::vector<FaceId> grapheme_face;   // per grapheme: the face it is shaped with
  std::vector<RunState> state_before;  // per grapheme: the run state where it starts
  RunState exit_state;                 // after the piece's last grapheme
  hb_script_t first_run_script = HB_SCRIPT_INVALID; // set when the first run goes on from before

  // Decodes the piece and its context and finds its graphemes; every grapheme starts
  // with no face of its own in state `entry`, and there are no runs yet.
  void decode(std::string_view utf8, std::string_view before, std::string_view after, RunState entry);
  // Chooses each grapheme's face (a grapheme that needs none takes the one before it, or
  // `main_face`) and groups the graphemes into runs.
  void choose_faces(Fallback& fallback, FallbackList& list, FaceId main_face, RunState entry);

private:
  DecodedText context_; // scratch for the text around the piece
};

} // namespace quarnel::text::detail
