#pragma once
// Font files the text tests use: installed by scripts/install-deps.
#include <string>
#include <vector>

namespace quarnel::text::test {

inline const std::string dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string dejavu_sans_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const std::string noto_emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
inline const std::string wqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

inline std::vector<std::string> hermetic_files() { return {dejavu_sans, noto_emoji, wqy}; }

} // namespace quarnel::text::test
