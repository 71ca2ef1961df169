# Sources of shared-bindings/.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shared-bindings/*.cpp ${CMAKE_SOURCE_DIR}/shared-bindings/*.c)
if(_srcs)
  target_sources(firmware PRIVATE ${_srcs})
endif()
