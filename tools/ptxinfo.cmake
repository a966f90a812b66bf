# ptxinfo: the public package's utility of that name (same options, output and exit status),
# on the public interface of our Ptex library only.
add_executable(ptxinfo ${CMAKE_CURRENT_LIST_DIR}/ptxinfo.cpp ${CMAKE_CURRENT_LIST_DIR}/src/PtxInfo.cpp)
target_include_directories(ptxinfo PRIVATE ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(ptxinfo PRIVATE vez::ptex vez::warnings)
install(TARGETS ptxinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
