# Sources of port/.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/port/*.cpp ${CMAKE_SOURCE_DIR}/port/*.c)
if(_srcs)
  target_sources(firmware PRIVATE ${_srcs})
endif()
