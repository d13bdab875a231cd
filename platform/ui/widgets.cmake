# The widget library: layout, widgets, retained state and the user interface.
add_library(quarnel_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_editing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_interface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets.cpp)
target_include_directories(quarnel_ui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quarnel_ui PUBLIC quarnel_base quarnel_ui_theme quarnel_gfx quarnel_text PRIVATE PkgConfig::UTF8PROC)
