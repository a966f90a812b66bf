# ptex-info: prints a Ptex file's header, metadata and (with --faces) every face.
find_package(CLI11 REQUIRED)
add_executable(ptex-info ${CMAKE_CURRENT_LIST_DIR}/ptex-info.cpp)
target_link_libraries(ptex-info PRIVATE vez::ptex tools CLI11::CLI11 vez::warnings)
install(TARGETS ptex-info RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
