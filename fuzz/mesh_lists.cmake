# Mesh lists: arbitrary lists built into either mesh variant, then mapped and shaded.
vez_add_fuzzer(mesh_lists
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_lists.cpp
  LIBS sampling)
