# Meshes of other formats than OBJ (Assimp), and conversions between UV-mapped images and Ptex
# (OpenImageIO): ptex-bake --from-image and ptex-unwrap. Each part is built when its library is
# found; scripts/deps.sh installs both.
find_package(assimp CONFIG QUIET)
find_package(OpenImageIO CONFIG QUIET)

if(TARGET assimp::assimp)
  target_sources(vez_tools_bake PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/AssimpMesh.cpp)
  target_compile_definitions(vez_tools_bake PRIVATE VEZ_HAS_ASSIMP)
  target_link_libraries(vez_tools_bake PRIVATE assimp::assimp)
  set(VEZ_HAS_ASSIMP ON)
else()
  message(STATUS "Assimp not found: the tools read OBJ meshes only (Debian: libassimp-dev)")
  set(VEZ_HAS_ASSIMP OFF)
endif()

if(NOT TARGET OpenImageIO::OpenImageIO)
  message(STATUS "OpenImageIO not found: no ptex-bake --from-image and no ptex-unwrap "
                 "(Debian: libopenimageio-dev)")
  set(VEZ_HAS_OIIO OFF)
  return()
endif()
set(VEZ_HAS_OIIO ON)
# Debian's package names include folders that are not installed (OpenCV's); CMake refuses
# imported targets with missing folders.
foreach(target OpenImageIO::OpenImageIO OpenImageIO::OpenImageIO_Util)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(kept)
  foreach(dir IN LISTS dirs)
    if(EXISTS "${dir}")
      list(APPEND kept "${dir}")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${kept}")
endforeach()

# The tests write and read their images through it too.
get_property(imported DIRECTORY PROPERTY IMPORTED_TARGETS)
foreach(target IN LISTS imported)
  if(target MATCHES "^(OpenImageIO|Imath|OpenEXR|fmt)::")
    set_target_properties(${target} PROPERTIES IMPORTED_GLOBAL TRUE)
  endif()
endforeach()

find_package(Threads REQUIRED)
add_library(vez_tools_uv STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/ImageToPtex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/PtexToImage.cpp
)
add_library(vez::tools_uv ALIAS vez_tools_uv)
target_link_libraries(vez_tools_uv PUBLIC vez_tools_bake Threads::Threads
  PRIVATE OpenImageIO::OpenImageIO vez::warnings)
target_compile_definitions(vez_tools_uv PUBLIC VEZ_HAS_OIIO)

target_link_libraries(ptex-bake PRIVATE vez_tools_uv)

add_executable(ptex-unwrap ${CMAKE_CURRENT_LIST_DIR}/ptex-unwrap.cpp)
target_link_libraries(ptex-unwrap PRIVATE vez_tools_uv CLI11::CLI11 vez::warnings)
install(TARGETS ptex-unwrap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
