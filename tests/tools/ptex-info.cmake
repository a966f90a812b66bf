# ptex-info: its face source, drawing and atlas, and the program itself.
add_library(ptex_info_test_files STATIC ${CMAKE_CURRENT_LIST_DIR}/ptex_test_files.cpp)
target_include_directories(ptex_info_test_files PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ptex_info_test_files PUBLIC ptex ptex_writer_layout)

vez_add_test(tools_texture_source_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_source_test.cpp
  LIBS ptex_info_parts ptex_info_test_files LABELS tools)

vez_add_test(tools_face_drawing_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/face_drawing_test.cpp
  LIBS ptex_info_parts LABELS tools)
