# The clipboard service: our own xcb client on X11, our own Wayland client (on the window's
# connection, with a queue of its own) on Wayland.
add_library(quarnel_clipboard STATIC
  ${CMAKE_CURRENT_LIST_DIR}/clipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_x11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_wayland.cpp)
target_include_directories(quarnel_clipboard PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quarnel_clipboard PRIVATE quarnel_text PkgConfig::XCB PkgConfig::WAYLAND PUBLIC quarnel_base Threads::Threads ${CMAKE_DL_LIBS})
# The clipboard's wl_display_connect must be the one that the window layer's SDL calls; it
# acts only on the connection opened under a WindowConnectionWatch (clipboard_wayland.hpp).
target_link_options(quarnel_clipboard INTERFACE
  "LINKER:--export-dynamic-symbol=wl_display_connect,--export-dynamic-symbol=wl_display_disconnect")
