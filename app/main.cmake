# The program. Until the layers under the runner exist it is the placeholder that says so.
if(TARGET quarnel_runner_system AND TARGET quarnel_app_view)
  add_executable(quarnel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(quarnel PRIVATE quarnel_runner_system quarnel_app_view quarnel_app_core)
else()
  add_executable(quarnel ${CMAKE_CURRENT_LIST_DIR}/placeholder_main.cpp)
endif()
