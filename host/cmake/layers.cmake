# The include-folder scheme of the layers, shared by the Linux build (host/CMakeLists.txt) and
# the Windows build (host/windows/CMakeLists.txt).
#
# Each layer is one static library whose headers are reachable only through an include folder of
# its own in the build tree (include/<target>/...), which holds links to exactly that layer's
# headers. Include folders pass along link dependencies only, so a layer sees its own headers and
# those of the layers below it: including a header of a layer above (or of the sibling beside
# it) fails to compile with "No such file or directory".

# Exposes the headers of `dir` (not descending) to `target` and its dependents as
# "<prefix>/<name>.h".
function(tunora_expose target prefix dir)
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(GLOB stale LIST_DIRECTORIES false ${root}/${prefix}/*.h)   # links of moved headers go
  if(stale)
    file(REMOVE ${stale})
  endif()
  file(MAKE_DIRECTORY ${root}/${prefix})
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${prefix}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
