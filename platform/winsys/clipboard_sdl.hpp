#pragma once
// The Wayland clipboard: SDL2's, which lives on the window's own display connection.
#include <memory>

#include "platform/winsys/clipboard.hpp"

namespace quarnel::winsys {

// Needs SDL's video subsystem, which the window brings. Reads are sanitised like every
// other clipboard text (SDL already ends the text at its first NUL byte); a text longer
// than the cap gives none. Use on the thread that runs SDL's event loop.
std::unique_ptr<Clipboard> connect_sdl_clipboard();

} // namespace quarnel::winsys
