#pragma once
// The renderer: what the widgets record into, the base font and text size, and the back
// end's drawing machinery (pipelines, glyph atlases, glyph cache).
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/gfx/primitives.hpp"
#include "platform/text/font_system.hpp"

namespace quarnel::gfx {

// A back end's per-renderer drawing state; each back end derives its own.
class BackendRenderer {
public:
  virtual ~BackendRenderer() = default;
};

class Renderer {
public:
  Renderer(std::shared_ptr<text::FontSystem> fonts, text::FontSpec base_font, float base_text_size);

  text::FontSystem& fonts() { return *fonts_; }
  const std::shared_ptr<text::FontSystem>& font_system() const { return fonts_; }
  const text::FontSpec& base_font() const { return base_font_; }
  float base_text_size() const { return base_text_size_; }

  // Recording. A frame is what was recorded since the last clear(). What cannot show is
  // not recorded: a quad with an empty or non-finite rectangle, a text without glyphs, with
  // a size or line height <= 0 or an empty clip, a mesh without triangles or with an index
  // out of range. A clip is always recorded, so starts and ends stay paired; an empty or
  // non-finite clip rectangle becomes an empty one, which hides what it encloses. An
  // end_clip() without a matching start_clip() records nothing.
  void clear() {
    commands_.clear();
    clip_depth_ = 0;
  }
  void fill_quad(const Quad& quad, Background background);
  void fill_text(TextCommand text);
  void draw_mesh(MeshCommand mesh);
  void start_clip(Rectangle bounds);
  void end_clip();
  const std::vector<Command>& commands() const { return commands_; }

  BackendRenderer* backend() { return backend_.get(); }
  void set_backend(std::unique_ptr<BackendRenderer> backend) { backend_ = std::move(backend); }

private:
  std::shared_ptr<text::FontSystem> fonts_;
  text::FontSpec base_font_;
  float base_text_size_;
  std::vector<Command> commands_;
  std::size_t clip_depth_ = 0; // ClipStarts in commands_ not yet ended
  std::unique_ptr<BackendRenderer> backend_;
};

} // namespace quarnel::gfx
