# Theme palette machinery: palette, derived shade families, appearance, style.
add_library(quarnel_ui_theme STATIC ${CMAKE_CURRENT_LIST_DIR}/theme.cpp)
target_include_directories(quarnel_ui_theme PUBLIC ${PROJECT_SOURCE_DIR})
