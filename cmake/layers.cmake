# Each target sees the headers of the folders it owns and of the targets it
# links, nothing else: a header of a layer it does not link is not found.
# Includes are written from the project root ("link/frame.h"), so a target's
# include folder in the build tree holds one link per folder it owns, named
# as the includes name it:
#   velmar_include_root(velmar_link PUBLIC link)
#   -> build/include/velmar_link/link -> <source>/link
function(velmar_include_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(folder ${ARGN})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
