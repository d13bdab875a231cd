#pragma once
#include <cstdint>

struct wl_display;
struct wl_surface;

// Attaches and commits one plain buffer of that size; false when it could not.
bool paint_wayland_surface(wl_display* display, wl_surface* surface, std::uint32_t width, std::uint32_t height);
