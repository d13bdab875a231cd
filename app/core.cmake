# Application core: state, messages, update, title, theme.
add_library(quarnel_app_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme.cpp)
target_include_directories(quarnel_app_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quarnel_app_core PUBLIC quarnel_ui_theme PRIVATE quarnel_text quarnel_revision PkgConfig::UTF8PROC)
