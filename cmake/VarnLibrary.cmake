# varn_library(<name> <dir> [DEPS <lib>...])
# One static library per source folder: every .cpp of the folder (not of its
# subfolders) is a source. A folder that holds no sources yet becomes an
# interface library, so that the link graph stays the same as it fills up.
function(varn_library name dir)
  cmake_parse_arguments(VL "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC varn_deps ${VL_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE varn_deps ${VL_DEPS})
  endif()
endfunction()
