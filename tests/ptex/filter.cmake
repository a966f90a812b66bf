# Quad filters, getFilter and the filter conformance test over every fixture.
vez_add_test(ptex_filter_conformance_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_conformance_test.cpp
  LIBS ptex
  LABELS ptex filter)
