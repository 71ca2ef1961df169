# Sources of shared/.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shared/*.cpp ${CMAKE_SOURCE_DIR}/shared/*.c)
if(_srcs)
  target_sources(firmware PRIVATE ${_srcs})
endif()
