# The build revision: the first seven lowercase hex digits of the checkout's commit,
# or 0000000 outside a git checkout. Regenerated on every build, written only on change.
set(QUARNEL_REVISION_HEADER ${CMAKE_BINARY_DIR}/generated/quarnel/revision.hpp)
add_custom_target(quarnel_revision_gen
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR} -DOUT=${QUARNEL_REVISION_HEADER}
          -P ${CMAKE_SOURCE_DIR}/cmake/write_revision.cmake
  BYPRODUCTS ${QUARNEL_REVISION_HEADER}
  COMMENT "build revision")
add_library(quarnel_revision INTERFACE)
add_dependencies(quarnel_revision quarnel_revision_gen)
target_include_directories(quarnel_revision INTERFACE ${CMAKE_BINARY_DIR}/generated)
