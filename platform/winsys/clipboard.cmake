# The clipboard service: our own xcb client on X11, SDL2's clipboard (on the window's own
# connection) on Wayland.
add_library(quarnel_clipboard STATIC
  ${CMAKE_CURRENT_LIST_DIR}/clipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_x11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_sdl.cpp)
target_include_directories(quarnel_clipboard PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quarnel_clipboard PRIVATE PkgConfig::XCB PkgConfig::SDL2 PUBLIC Threads::Threads)
