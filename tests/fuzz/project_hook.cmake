# Adds tests/fuzz to a build of the whole tree when the top level does not add it itself:
#   cmake ... -DCMAKE_PROJECT_kitlist_INCLUDE=<repo>/tests/fuzz/project_hook.cmake
# The targets are added once, after the top level has defined its libraries.
function(kitlist_fuzz_add_folder)
  get_property(added GLOBAL PROPERTY KITLIST_FUZZ_FOLDER_ADDED)
  if(NOT added)
    include("${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_targets.cmake")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL kitlist_fuzz_add_folder)
