# ptex-info: the tools' texture cache, its face source, drawing and atlas, and the program.
add_library(ptex_info_test_files STATIC ${CMAKE_CURRENT_LIST_DIR}/ptex_test_files.cpp)
target_include_directories(ptex_info_test_files PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ptex_info_test_files PUBLIC vez::ptex vez::testsupport)

# The tools' texture cache; its message keeper is also used from several threads.
vez_add_test(tools_ptex_files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_files_test.cpp
  LIBS vez_tools_bake ptex_info_test_files LABELS tools threads)

vez_add_test(tools_texture_source_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_source_test.cpp
  LIBS ptex_info_parts ptex_info_test_files LABELS tools)

vez_add_test(tools_face_drawing_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/face_drawing_test.cpp
  LIBS ptex_info_parts LABELS tools)

# Runs ptex-info as built in this tree.
find_package(PNG REQUIRED)
vez_add_test(tools_ptex_info_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_info_test.cpp
  LIBS ptex_info_test_files PNG::PNG LABELS tools)
add_dependencies(tools_ptex_info_test ptex-info)

# ptxinfo against the public utility's recorded runs.
vez_add_test(tools_ptxinfo_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptxinfo_test.cpp
  LIBS vez::testsupport LABELS tools)
add_dependencies(tools_ptxinfo_test ptxinfo)

# ptex-info's check, metadata in full, several files and JSON.
vez_add_test(tools_ptex_info_check_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ptex_info_check_test.cpp
  LIBS vez::ptex vez::testsupport LABELS tools)
add_dependencies(tools_ptex_info_check_test ptex-info ptex-bake)

vez_add_test(tools_json_writer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_writer_test.cpp
  LIBS ptex_info_parts LABELS tools)
