# The program: its application table and settings (a library, so tests run them on fakes),
# and the entry that binds them to the real layers. Until those layers exist it is the
# placeholder that says so.
if(TARGET quarnel_runner AND TARGET quarnel_app_view)
  add_library(quarnel_app_program STATIC ${CMAKE_CURRENT_LIST_DIR}/program.cpp)
  target_include_directories(quarnel_app_program PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(quarnel_app_program PUBLIC quarnel_runner quarnel_app_view quarnel_app_core)
endif()
if(TARGET quarnel_runner_system AND TARGET quarnel_app_program)
  add_executable(quarnel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(quarnel PRIVATE quarnel_app_program quarnel_runner_system)
else()
  add_executable(quarnel ${CMAKE_CURRENT_LIST_DIR}/placeholder_main.cpp)
endif()
