#pragma once
// The X11 clipboard: our own xcb client with two connections of its own (one reads,
// one owns) and a detached worker that answers other programs.
#include <memory>

#include "platform/winsys/clipboard.hpp"

namespace quarnel::winsys {

// Connects to the X server `display_name` names (nullptr: the one in DISPLAY). None when
// either connection, its set-up or the worker fails; whatever was opened is closed again.
//
// read() converts CLIPBOARD (UTF8_STRING, then STRING) and follows INCR transfers; write()
// takes ownership with a server timestamp and the worker serves TARGETS, UTF8_STRING,
// TEXT and STRING (INCR for large texts) until another program takes over. Use from one
// thread at a time.
std::unique_ptr<base::Clipboard> connect_x11_clipboard(const char* display_name);

} // namespace quarnel::winsys
