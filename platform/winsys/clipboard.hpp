#pragma once
// The clipboard the widgets copy to and paste from. Implementations: X11 (our own xcb
// client), Wayland, and the unavailable clipboard.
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

// Connects the clipboard for the window's display; none when it cannot be connected.
std::unique_ptr<Clipboard> connect_clipboard(const Window& window);

} // namespace quarnel::winsys
