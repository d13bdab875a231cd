#pragma once
// The clipboard the widgets copy to and paste from. Implementations: X11 (our own xcb
// client, clipboard_x11.hpp), Wayland (our own client on the window's connection,
// clipboard_wayland.hpp), and the unavailable clipboard. Text from other programs comes back
// sanitised (clipboard_text.hpp): invalid UTF-8 as U+FFFD, NUL bytes dropped, at most
// 16 MiB (a longer text gives none).
#include <memory>
#include <optional>
#include <string>

namespace quarnel::winsys {

class Window;

class Clipboard {
public:
  virtual ~Clipboard() = default;
  // The clipboard's text as valid UTF-8 without NUL bytes, or none.
  virtual std::optional<std::string> read() = 0;
  // Offers `text` to other programs; an unavailable clipboard drops it.
  virtual void write(std::string text) = 0;
};

// Reads give no text and writes do nothing.
class UnavailableClipboard final : public Clipboard {
public:
  std::optional<std::string> read() override { return std::nullopt; }
  void write(std::string) override {}
};

// Connects the clipboard for the window's display; none when it cannot be connected
// (X11: DISPLAY unreachable or the set-up failed; Wayland: the window has no display
// connection, or the compositor lacks a seat with a keyboard or a data device manager). Whatever was opened is closed again and nothing is reported.
std::unique_ptr<Clipboard> connect_clipboard(const Window& window);

} // namespace quarnel::winsys
