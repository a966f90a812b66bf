# PtexUtils and PtexHalf against references written from the format rules.
if(NOT VEZ_USE_SYSTEM_PTEX)
  vez_add_test(ptex_utils_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/utils_test.cpp
    LIBS vez::ptex vez::testsupport
    LABELS ptex)
endif()
