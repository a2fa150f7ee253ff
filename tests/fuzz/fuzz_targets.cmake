# Fuzz targets for the readers of outside input. Each <target>.cpp defines LLVMFuzzerTestOneInput.
#
# Normal build: one replay test feeds every file of corpus/<target>/ and regressions/<target>/
# through each target, so the corpora and every fault found run in CI without clang.
# KITLIST_FUZZ=ON (clang only, see `make fuzz`): one libFuzzer executable per target.
option(KITLIST_FUZZ "Build the libFuzzer targets (clang; the libraries built with -fsanitize=fuzzer-no-link)" OFF)

# target name -> libraries it reads through
set(KITLIST_FUZZ_TARGETS kit3_archive keyed_archive gzip_archive csv po_table text_format image_decode object_uri
    string_utils bridge_message list_file_name text_file)
set(fuzz_libs_kit3_archive model foundation plat_coding plat_store plat_runtime)
set(fuzz_libs_keyed_archive plat_coding)
set(fuzz_libs_gzip_archive plat_coding)
set(fuzz_libs_csv plat_text)
set(fuzz_libs_po_table foundation)
set(fuzz_libs_text_format foundation)
set(fuzz_libs_image_decode plat_image)
set(fuzz_libs_object_uri model plat_store plat_runtime)
set(fuzz_libs_string_utils foundation)
set(fuzz_libs_bridge_message bridge plat_passer plat_coding)
set(fuzz_libs_list_file_name model foundation plat_runtime)
set(fuzz_libs_text_file plat_text)

set(KITLIST_FUZZ_DIR "${CMAKE_CURRENT_LIST_DIR}")
if(KITLIST_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KITLIST_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  foreach(t IN LISTS KITLIST_FUZZ_TARGETS)
    add_executable(fuzz_${t} ${KITLIST_FUZZ_DIR}/${t}.cpp)
    target_include_directories(fuzz_${t} PRIVATE ${CMAKE_SOURCE_DIR} ${KITLIST_FUZZ_DIR})
    target_link_libraries(fuzz_${t} PRIVATE ${fuzz_libs_${t}})
    target_compile_options(fuzz_${t} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${t} PRIVATE -fsanitize=fuzzer)
    # run_fuzz.sh looks for them at the top of the build folder
    set_target_properties(fuzz_${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endforeach()
elseif(KITLIST_TESTS)
  # Every target's entry point under a name of its own, so that all of them fit in one test binary.
  set(replay_sources ${KITLIST_FUZZ_DIR}/replay_test.cpp)
  set(replay_libs)
  foreach(t IN LISTS KITLIST_FUZZ_TARGETS)
    list(APPEND replay_sources ${KITLIST_FUZZ_DIR}/${t}.cpp)
    list(APPEND replay_libs ${fuzz_libs_${t}})
    set_source_files_properties(${KITLIST_FUZZ_DIR}/${t}.cpp PROPERTIES COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=kitfuzz_${t}")
  endforeach()
  list(REMOVE_DUPLICATES replay_libs)
  kitlist_add_test(fuzz_replay_tests SOURCES ${replay_sources} LIBS ${replay_libs})
  target_compile_definitions(fuzz_replay_tests PRIVATE KITLIST_FUZZ_DIR="${KITLIST_FUZZ_DIR}")

  # Writes the seeds with our own writers; run by hand, never part of the build.
  add_executable(fuzz_make_seeds EXCLUDE_FROM_ALL ${KITLIST_FUZZ_DIR}/make_seeds.cpp)
  target_include_directories(fuzz_make_seeds PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(fuzz_make_seeds PRIVATE model foundation plat_coding plat_store plat_image plat_runtime)
  target_compile_definitions(fuzz_make_seeds PRIVATE KITLIST_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
endif()
