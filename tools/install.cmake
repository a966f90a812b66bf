# cmake --install: the tools. (The plug-in module, the host library and our Ptex library are
# installed by their own folders.)

# Run once every tool target of this directory exists.
function(vez_install_rules)

foreach(tool lorvo-render ptex-bake ptex-info)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    if(NOT tool STREQUAL "ptex-info")
      install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endif()
endforeach()

endfunction()
cmake_language(DEFER CALL vez_install_rules)
