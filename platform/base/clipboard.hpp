#pragma once
// The clipboard as the widgets use it: read and write text. The window-system layer
// implements it for X11 and Wayland (platform/winsys/clipboard.hpp); tests give their own.
#include <optional>
#include <string>

namespace quarnel::base {

class Clipboard {
public:
  virtual ~Clipboard() = default;
  // The clipboard's text as valid UTF-8 without NUL bytes, or none.
  virtual std::optional<std::string> read() = 0;
  // Offers `text` to other programs; an unavailable clipboard drops it.
  virtual void write(std::string text) = 0;
};

// Reads give no text and writes do nothing: the clipboard when none can be connected.
class UnavailableClipboard final : public Clipboard {
public:
  std::optional<std::string> read() override { return std::nullopt; }
  void write(std::string) override {}
};

} // namespace quarnel::base
