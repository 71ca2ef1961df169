# Sources of supervisor/.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/supervisor/*.cpp ${CMAKE_SOURCE_DIR}/supervisor/*.c)
if(_srcs)
  target_sources(firmware PRIVATE ${_srcs})
endif()
