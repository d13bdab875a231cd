# The view: the widget tree built from the application state.
add_library(quarnel_app_view STATIC ${CMAKE_CURRENT_LIST_DIR}/view.cpp)
target_include_directories(quarnel_app_view PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quarnel_app_view PUBLIC quarnel_app_core quarnel_ui)
