# Installs this build into a temporary prefix and builds a consumer against it (our Ptex
# library among the rest, so not with VEZ_USE_SYSTEM_PTEX).
if(VEZ_USE_SYSTEM_PTEX)
  return()
endif()
add_test(NAME tools_install_test
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${PROJECT_BINARY_DIR} ${CMAKE_COMMAND})
# Not under sanitizers: the consumer is built without them.
set_tests_properties(tools_install_test PROPERTIES LABELS "tools;no-sanitize" TIMEOUT 300)
