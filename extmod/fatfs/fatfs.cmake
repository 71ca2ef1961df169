# The FAT library's character tables, generated at build time.
set(FF_TABLES_H ${CMAKE_BINARY_DIR}/genhdr/ff_tables_generated.h)
add_custom_command(
  OUTPUT ${FF_TABLES_H}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_fat_tables.py ${FF_TABLES_H}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_fat_tables.py
  COMMENT "Generating the FAT library's character tables"
  VERBATIM)
add_custom_target(ff_tables_generated DEPENDS ${FF_TABLES_H})
add_dependencies(firmware ff_tables_generated)
