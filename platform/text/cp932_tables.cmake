# CP932's conversion tables are made from iconv during the build, by a
# program that runs on the build machine, and compiled into the platform
# library as a source of the build tree; the default code page thus needs
# no iconv call when a process starts. The program is built without the
# sanitizer and fuzzer options of the build: it is a build step, not a
# part of what is tested, and the code it runs is in the library as well.
add_executable(qvr_cp932_tables
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/text/generator/cp932_tables_main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/text/codepage_tables.cpp)
target_include_directories(qvr_cp932_tables PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(qvr_cp932_tables PROPERTIES
  COMPILE_OPTIONS "-Wall;-Wextra"
  LINK_OPTIONS ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(qvr_cp932_tables_source ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/text/cp932_tables.cpp)
add_custom_command(
  OUTPUT ${qvr_cp932_tables_source}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/text
  COMMAND qvr_cp932_tables ${qvr_cp932_tables_source}
  DEPENDS qvr_cp932_tables
  COMMENT "Making the CP932 tables from iconv"
  VERBATIM)
target_sources(qvr_platform PRIVATE ${qvr_cp932_tables_source})
