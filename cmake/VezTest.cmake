# vez_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2])
# A GoogleTest program whose cases become CTest tests, with the test data folder and the build
# folder as VEZ_TEST_DATA and VEZ_BINARY_DIR.
find_package(GTest REQUIRED)
include(GoogleTest)

set(VEZ_TEST_DATA ${PROJECT_SOURCE_DIR}/tests/data)

function(vez_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                                        vez_warnings)
  target_compile_definitions(${name} PRIVATE VEZ_TEST_DATA="${VEZ_TEST_DATA}"
                                             VEZ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Cases of one executable share its scratch files, so they run one at a time.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS
                       PROPERTIES RESOURCE_LOCK ${name})
  # Labels are set after discovery: the discovery step would split a list of them.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
       "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
