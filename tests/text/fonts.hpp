#pragma once
// Font files the text tests use: installed by scripts/install-deps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text/font_system.hpp"

namespace quarnel::text::test {

inline const std::string dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string dejavu_sans_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const std::string noto_emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
inline const std::string wqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

inline std::vector<std::string> hermetic_files() { return {dejavu_sans, noto_emoji, wqy}; }

// One font system over the hermetic files for a whole test suite.
class HermeticFontsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { fonts_ = FontSystem::create_with_files(hermetic_files()); }
  static void TearDownTestSuite() { fonts_.reset(); }
  static FontSystem& fonts() { return *fonts_; }

private:
  static inline std::shared_ptr<FontSystem> fonts_;
};

} // namespace quarnel::text::test
