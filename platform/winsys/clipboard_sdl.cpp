/*
 * Wraps SDL's clipboard as a Clipboard. Reads copy and free SDL's string, then apply the shared
 * size cap and sanitising; writes hand the text straight to SDL.
 */
#include "platform/winsys/clipboard_sdl.hpp"

#include <SDL.h>

#include <string>

#include "platform/winsys/clipboard_text.hpp"

namespace quarnel::winsys {

namespace {

class SdlClipboard final : public Clipboard {
public:
  std::optional<std::string> read() override {
    if (SDL_HasClipboardText() != SDL_TRUE) return std::nullopt;
    char* raw = SDL_GetClipboardText();
    if (raw == nullptr) return std::nullopt;
    std::string bytes(raw);
    SDL_free(raw);
    // Over the cap gives no text rather than a cut one.
    if (bytes.size() > max_clipboard_bytes) return std::nullopt;
    return sanitize_clipboard_text(bytes);
  }

  void write(std::string text) override { SDL_SetClipboardText(text.c_str()); }
};

} // namespace

std::unique_ptr<Clipboard> connect_sdl_clipboard() {
  // None until SDL's video subsystem is up.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
  return std::make_unique<SdlClipboard>();
}

} // namespace quarnel::winsys
