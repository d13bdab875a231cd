/*
 * Computes the window record's geometry: the projection, the logical size, the pointer in logical
 * pixels, and the viewport handed to presentation.
 */
#include "app/runner/window_state.hpp"

namespace quarnel::runner {

Projection projection_for(winsys::PhysicalSize size) {
  const float w = static_cast<float>(size.width);
  const float h = static_cast<float>(size.height);
  // Example for width 800: x 0 maps to -1 and x 800 to 2/800*800 - 1 = 1; y is flipped the same
  // way through the -2/h term and the +1 offset.
  return {2.0f / w, 0.0f, 0.0f, 0.0f,
          0.0f, -2.0f / h, 0.0f, 0.0f,
          0.0f, 0.0f, -1.0f, 0.0f,
          -1.0f, 1.0f, 0.0f, 1.0f};
}

gfx::Size logical_size_for(winsys::PhysicalSize size, double scale) {
  return {static_cast<float>(static_cast<double>(size.width) / scale),
          static_cast<float>(static_cast<double>(size.height) / scale)};
}

void WindowRecord::remake_geometry(winsys::PhysicalSize size, double scale) {
  physical_size = size;
  effective_scale = scale;
  logical_size = logical_size_for(size, scale);
  projection = projection_for(size);
  ++geometry_version; // unsigned: wraps from the largest value to 0
}

ui::Cursor WindowRecord::cursor() const {
  if (!pointer_position) return std::nullopt;
  // The physical pointer is divided by the current effective scale, so the result follows each
  // remake_geometry.
  return gfx::Point{static_cast<float>(pointer_position->first / effective_scale),
                    static_cast<float>(pointer_position->second / effective_scale)};
}

gfx::Viewport WindowRecord::viewport() const {
  return {physical_size.width, physical_size.height, logical_size.width, logical_size.height,
          effective_scale, projection};
}

} // namespace quarnel::runner
