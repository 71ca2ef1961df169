# Sources of py/.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/py/*.cpp ${CMAKE_SOURCE_DIR}/py/*.c)
if(_srcs)
  target_sources(firmware PRIVATE ${_srcs})
endif()
