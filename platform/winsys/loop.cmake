# The event loop, windows and monitors over SDL2, with the few native calls SDL does not make.
add_library(quarnel_winsys STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sdl_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_x11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_wayland.cpp
)
target_include_directories(quarnel_winsys PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quarnel_winsys
  PUBLIC quarnel_base quarnel_clipboard PkgConfig::SDL2
  PRIVATE quarnel_text PkgConfig::X11 PkgConfig::XCB PkgConfig::WAYLAND)
