# Drawing commands and the recording Renderer: plain data that every back end consumes.
add_library(quarnel_gfx STATIC
  ${CMAKE_CURRENT_LIST_DIR}/glyph_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp)
target_include_directories(quarnel_gfx PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quarnel_gfx PUBLIC quarnel_text)
