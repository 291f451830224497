# Each folder under src/ is one library. Sources are found by glob so that
# parallel work in one folder never fights over a file list.
#
# Headers are included as "<folder>/<file>.h". Each library exports an include
# root of its own that holds only its folder (a link to src/<folder>); the
# roots of the libraries below arrive through linking. An include of a higher
# library's header therefore does not compile.

set(KX_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

include("${CMAKE_CURRENT_LIST_DIR}/KxTestRules.cmake")

# The libraries' precompiled header, built once and reused by all of them
# (each used to build an identical copy). It holds only Core, Gui and Widgets
# headers: the Qt module macros that other libraries add (QT_NETWORK_LIB and
# the like) appear in none of them, so the header stays valid for every
# library. Named without a path: the generated header then reads the same in
# every clone, so the compiler cache can hand out the same precompiled header
# and, with it, every object compiled against it.
add_library(kxpch STATIC "${CMAKE_CURRENT_LIST_DIR}/kxpch.cpp")
target_link_libraries(kxpch PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
target_include_directories(kxpch PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
target_compile_options(kxpch PRIVATE ${KX_WARNINGS})
target_precompile_headers(kxpch PRIVATE <kxpch.h>)
set_target_properties(kxpch PROPERTIES AUTOMOC OFF AUTOUIC OFF)

# moc runs on every header of a library, each on its own and without the
# include paths: with them the automatic moc step parses every Qt header a
# header reaches (a second or more each) to write the same file. A header
# without a class for moc gives an empty file, without running moc
# (cmake/mocheader.sh looks for the macros first), so that adding Q_OBJECT to
# a header needs nothing more than rebuilding. The outputs are compiled
# together in one file per library, as the automatic step does. (moc, given
# Qt's include paths, adds an #include for a type it saw declared there;
# without them such a type must be complete where the header is included,
# which the compiler checks.)
function(kx_moc_headers target folder sources)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  set(moc_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_moc")
  set(outputs)
  set(collection_text "")
  foreach(s IN LISTS sources)
    if(NOT s MATCHES "\\.h$")
      continue()
    endif()
    file(RELATIVE_PATH rel "${folder}" "${s}")
    string(REGEX REPLACE "[/.]" "_" stem "${rel}")
    set(out "${moc_dir}/moc_${stem}.cpp")
    add_custom_command(OUTPUT "${out}"
      COMMAND sh "${CMAKE_SOURCE_DIR}/cmake/mocheader.sh" "$<TARGET_FILE:Qt6::moc>" "${out}" "${s}" --no-notes
              "-D$<JOIN:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,;-D>"
      DEPENDS "${s}" Qt6::moc "${CMAKE_SOURCE_DIR}/cmake/mocheader.sh"
      COMMENT "moc ${rel}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND outputs "${out}")
    string(APPEND collection_text "#include \"moc_${stem}.cpp\"\n")
  endforeach()
  if(NOT outputs)
    return()
  endif()
  set(collection "${moc_dir}/mocs_${target}.cpp")
  file(CONFIGURE OUTPUT "${collection}" CONTENT "${collection_text}")
  # uic's automatic step has nothing to look for in them.
  set_source_files_properties(${outputs} PROPERTIES HEADER_FILE_ONLY ON SKIP_AUTOGEN ON)
  set_source_files_properties("${collection}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${outputs} "${collection}")
endfunction()

# kx_unity_batches(<target> <batches...>): each batch is a list of include
# names joined by "|" ("frames/adminloops.cpp|frames/framemo.cpp"); each
# becomes one file that includes them, compiled in their place (the sources
# stay in the target, marked header-only). CMake's own unity build names the
# sources by their absolute paths, so that the file differed from one clone
# to the next and the compiler cache never handed a second clone a batch;
# these name them through an include root, the same in every clone.
function(kx_unity_batches target)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity")
  set(n 0)
  set(outputs)
  foreach(batch IN LISTS ARGN)
    string(REPLACE "|" ";" names "${batch}")
    set(text "")
    foreach(name IN LISTS names)
      # A caller may give a file's text of its own (kx_test_batches).
      string(MAKE_C_IDENTIFIER "${name}" id)
      if(DEFINED kx_unity_chunk_${id})
        string(APPEND text "${kx_unity_chunk_${id}}")
      else()
        string(APPEND text "#include \"${name}\"\n")
      endif()
    endforeach()
    file(CONFIGURE OUTPUT "${dir}/batch_${n}.cpp" CONTENT "${text}")
    list(APPEND outputs "${dir}/batch_${n}.cpp")
    math(EXPR n "${n} + 1")
  endforeach()
  set_source_files_properties(${outputs} PROPERTIES SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${outputs})
endfunction()

# kx_library(<target> FOLDER <dir> [DEPS <targets...>])
function(kx_library target)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPS" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${ARG_FOLDER}/*.cpp" "${ARG_FOLDER}/*.h" "${ARG_FOLDER}/*.ui" "${ARG_FOLDER}/*.qrc")
  list(FILTER sources INCLUDE REGEX "\\.cpp$|\\.h$|\\.ui$|\\.qrc$")
  get_filename_component(folder_name "${ARG_FOLDER}" NAME)
  set(include_root "${CMAKE_BINARY_DIR}/include/${target}")
  file(MAKE_DIRECTORY "${include_root}")
  if(NOT EXISTS "${include_root}/${folder_name}")
    file(CREATE_LINK "${ARG_FOLDER}" "${include_root}/${folder_name}" SYMBOLIC)
  endif()
  set(has_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${include_root}")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_options(${target} PRIVATE ${KX_WARNINGS})
    # Every library compiles against the one precompiled header of kxpch.
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/cmake")
    target_precompile_headers(${target} REUSE_FROM kxpch)
    set_target_properties(${target} PROPERTIES AUTOUIC_SEARCH_PATHS "${ARG_FOLDER}")
    kx_moc_headers(${target} "${ARG_FOLDER}" "${sources}")
    if(KX_UNITY_BUILD)
      # Twenty-four sources a batch, in the order of their names, each
      # through the library's include root.
      set(batches)
      set(batch "")
      set(count 0)
      foreach(s IN LISTS sources)
        if(NOT s MATCHES "\\.cpp$")
          continue()
        endif()
        file(RELATIVE_PATH rel "${ARG_FOLDER}" "${s}")
        if(count EQUAL 24)
          list(APPEND batches "${batch}")
          set(batch "")
          set(count 0)
        endif()
        if(batch STREQUAL "")
          set(batch "${folder_name}/${rel}")
        else()
          string(APPEND batch "|${folder_name}/${rel}")
        endif()
        math(EXPR count "${count} + 1")
        set_source_files_properties("${s}" PROPERTIES HEADER_FILE_ONLY ON)
      endforeach()
      if(NOT batch STREQUAL "")
        list(APPEND batches "${batch}")
      endif()
      kx_unity_batches(${target} ${batches})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${include_root}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kx_tests(<library> [LIBS <extra targets>]): the tst_*.cpp of the current
# folder are one QtTest program, <folder>_tests, and each file is one CTest
# test, <folder>/tst_x, that runs `<folder>_tests tst_x` (its QTEST_MAIN
# registers it under the file's name: tests/support/testprogram.h). A test
# file with a main() of its own (one that starts itself as a second process
# with arguments of its own) stays a program of its own, <folder>_tst_x.
# One program a folder: linking two hundred test programs, each with every
# library below it, was a good part of the build.
#
# The tests reuse one precompiled header (tests/CMakeLists.txt, kxtestpch):
# parsing Qt Test and the Qt Core it brings was most of a test's compile.
# They link with lld where there is one.
#
# The test's own code is optimised lightly: in a large test a good part of the
# compile goes to optimising the test functions and the Qt templates they
# instantiate, none of which is what is tested. The libraries a test links
# keep the build's level. The tests' precompiled header is compiled with the
# same options, or the compiler would not use it (and say so).
set(KX_TEST_OPTIONS ${KX_WARNINGS} $<$<CONFIG:RelWithDebInfo,Release>:-Og>)

# A test program's build: its libraries, options, precompiled header and the
# moc of each test source (a test's only moc input is its own source, which
# includes tst_x.moc; moc runs on it directly, without the include paths:
# with them it parses every Qt header the source reaches, seconds a test, to
# write the same file, and the automatic step adds a compiler run for its
# predefined macros and an empty collection file to compile).
function(kx_test_program exe folder sources libs)
  target_link_libraries(${exe} PRIVATE ${libs} kxtestsupport kxtesthome Qt6::Test)
  # Every program that has the dialog presenter (the libraries from the core
  # up) fails a test at a message that no presenter of the test answers.
  set(above_core ${libs})
  list(REMOVE_ITEM above_core kxplatform kxeditor)
  if(above_core)
    target_link_libraries(${exe} PRIVATE kxtestunanswered)
  endif()
  # The modules the program opens on first use (src/modules).
  add_dependencies(${exe} kxnet kxchart kxprint)
  target_compile_options(${exe} PRIVATE ${KX_TEST_OPTIONS})
  target_precompile_headers(${exe} REUSE_FROM kxtestpch)
  set_target_properties(${exe} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
  set(moc_dir "${CMAKE_CURRENT_BINARY_DIR}/${exe}_moc")
  foreach(t IN LISTS sources)
    get_filename_component(name "${t}" NAME_WE)
    set(moc_out "${moc_dir}/${name}.moc")
    add_custom_command(OUTPUT "${moc_out}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${moc_dir}"
      COMMAND Qt6::moc "-D$<JOIN:$<TARGET_PROPERTY:${exe},COMPILE_DEFINITIONS>,;-D>" -o "${moc_out}" "${t}"
      DEPENDS "${t}" Qt6::moc
      COMMENT "moc ${folder}/${name}.cpp"
      COMMAND_EXPAND_LISTS VERBATIM)
    target_sources(${exe} PRIVATE "${moc_out}")
    set_source_files_properties("${moc_out}" PROPERTIES HEADER_FILE_ONLY ON SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  target_include_directories(${exe} PRIVATE "${moc_dir}")
  if(KX_HAVE_LLD AND NOT KX_FUZZ)
    target_link_options(${exe} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# SOLO names the tests that need a cluster to themselves. With KX_SOLO_CLUSTER
# (scripts/test.sh and scripts/sanitize.sh start a second cluster for them and
# name its client environment, as scripts/pg-sandbox.sh prints it, in
# KX_SOLO_CLUSTER_ENV) they run on that one beside the other tests; without it
# they run on the suite's cluster with no other test beside them.
option(KX_SOLO_CLUSTER "The test runner gives the SOLO tests a cluster of their own (KX_SOLO_CLUSTER_ENV)" OFF)

# In a unity build a folder's tests are compiled a few files at a time: each
# file alone spent most of its compile on what every test shares (loading
# the precompiled header and instantiating the same Qt templates).
# Each test file goes into a namespace of its own within its batch (its
# includes come first, outside it), so the file-level names of two files (a
# constant, a helper, a test class) never meet. Only a file that specialises
# a template from outside (Q_DECLARE_METATYPE, template <>) stays at the top
# level; files that define the same name there (or the same macro anywhere)
# go into different batches, so that neither sees the other's.
# What a file must keep for this to hold is checked by configure
# (cmake/KxTestRules.cmake).
set(KX_TEST_UNITY_BATCH 12)
function(kx_test_batches exe folder sources)
  set(groups 0)
  foreach(t IN LISTS sources)
    get_filename_component(file_name "${t}" NAME)
    get_filename_component(stem "${t}" NAME_WE)
    file(STRINGS "${t}" top_level REGEX "^(Q_DECLARE_METATYPE|template *<>)")
    set(names)
    set(usings)
    if(top_level)
      file(STRINGS "${t}" lines REGEX "^(#define +[A-Za-z_]|(struct|class|enum|union|using|namespace)[ (]|[A-Za-z_][A-Za-z0-9_:<>,*& ]* [*&]*[A-Za-z_][A-Za-z0-9_]* *(=|\\(|\\{|;|\\[))")
    else()
      # Inside its namespace only the file's macros can meet another's.
      file(STRINGS "${t}" lines REGEX "^#define +[A-Za-z_]")
      file(STRINGS "${t}" includes REGEX "^#include ")
      set(chunk "")
      foreach(inc IN LISTS includes)
        set(local "")
        if(inc MATCHES "^#include +\"([^\"]+)\"")
          set(local "${CMAKE_MATCH_1}")
        endif()
        if(inc MATCHES "\\.moc\"")
        elseif(local AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${local}")
          string(APPEND chunk "#include \"${folder}/${local}\"\n")
        else()
          string(APPEND chunk "${inc}\n")
        endif()
      endforeach()
      # Inside an unnamed namespace, as the file's own names were before: a
      # named namespace alone gave its test class external linkage over
      # members of the file's unnamed types, which the compiler warns of.
      string(APPEND chunk "namespace { namespace kxunity_${stem} {\n#include \"${folder}/${file_name}\"\n} } // namespace kxunity_${stem}\n")
      string(MAKE_C_IDENTIFIER "${folder}/${file_name}" id)
      set(kx_unity_chunk_${id} "${chunk}")
    endif()
    # Names the file defines, and the names it brings in from elsewhere
    # (using x::y;), which clash only with a definition or another y.
    foreach(line IN LISTS lines)
      if(line MATCHES "^#define +([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND names "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^(struct|class|enum|union)( class)? +([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND names "${CMAKE_MATCH_3}")
      elseif(line MATCHES "^using +([A-Za-z_][A-Za-z0-9_]*) *=")
        list(APPEND names "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^using +(typename +)?(([A-Za-z_][A-Za-z0-9_:]*::)([A-Za-z_][A-Za-z0-9_]*)) *;")
        list(APPEND usings "${CMAKE_MATCH_4}=${CMAKE_MATCH_2}")
      elseif(line MATCHES "^(using +)?namespace")
      elseif(line MATCHES "([A-Za-z_][A-Za-z0-9_:]*) *(=|\\(|\\{|;|\\[)")
        set(name "${CMAKE_MATCH_1}")
        if(NOT name MATCHES "::" AND NOT name MATCHES "^(return|else|operator|Q_[A-Z_]*|QTEST_[A-Z_]*)$")
          list(APPEND names "${name}")
        endif()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES names)
    set(shorts)
    foreach(u IN LISTS usings)
      string(REGEX REPLACE "=.*" "" short "${u}")
      list(APPEND shorts "${short}")
    endforeach()
    set(chosen "")
    foreach(g RANGE ${groups})
      if(NOT DEFINED batch_count_${g})
        set(batch_count_${g} 0)
      endif()
      if(batch_count_${g} LESS KX_TEST_UNITY_BATCH)
        set(clash FALSE)
        foreach(n IN LISTS names)
          if(n IN_LIST batch_names_${g} OR n IN_LIST batch_shorts_${g})
            set(clash TRUE)
            break()
          endif()
        endforeach()
        foreach(u IN LISTS usings)
          string(REGEX REPLACE "=.*" "" short "${u}")
          if(short IN_LIST batch_names_${g} OR (short IN_LIST batch_shorts_${g} AND NOT u IN_LIST batch_usings_${g}))
            set(clash TRUE)
            break()
          endif()
        endforeach()
        if(NOT clash)
          set(chosen ${g})
          break()
        endif()
      endif()
    endforeach()
    if(chosen STREQUAL "")
      math(EXPR groups "${groups} + 1")
      set(chosen ${groups})
      set(batch_count_${chosen} 0)
    endif()
    math(EXPR batch_count_${chosen} "${batch_count_${chosen}} + 1")
    list(APPEND batch_names_${chosen} ${names})
    list(APPEND batch_usings_${chosen} ${usings})
    list(APPEND batch_shorts_${chosen} ${shorts})
    if(DEFINED batch_files_${chosen})
      string(APPEND batch_files_${chosen} "|${folder}/${file_name}")
    else()
      set(batch_files_${chosen} "${folder}/${file_name}")
    endif()
    set_source_files_properties("${t}" PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
  set(batches)
  foreach(g RANGE ${groups})
    if(DEFINED batch_files_${g})
      list(APPEND batches "${batch_files_${g}}")
    endif()
  endforeach()
  kx_unity_batches(${exe} ${batches})
endfunction()

function(kx_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;SOLO" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
  # Configure reads the test files (a main of their own, the batches, the
  # rules): an edit to one configures again, as a new file does.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tests})
  file(GLOB extras CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(shared)
  set(runs)
  foreach(t IN LISTS tests)
    get_filename_component(name "${t}" NAME_WE)
    file(STRINGS "${t}" own_main REGEX "^int main\\(")
    if(own_main)
      set(exe "${folder}_${name}")
      add_executable(${exe} "${t}" ${extras})
      kx_test_program(${exe} ${folder} "${t}" "${ARG_LIBS}")
      add_test(NAME "${folder}/${name}" COMMAND ${exe})
    else()
      list(APPEND shared "${t}")
      if(name IN_LIST ARG_SOLO AND KX_SOLO_CLUSTER)
        add_test(NAME "${folder}/${name}"
                 COMMAND sh -c ". \"\${KX_SOLO_CLUSTER_ENV:?the cluster of its own that scripts/test.sh starts}\" && exec \"\$0\" \"\$@\""
                         $<TARGET_FILE:${folder}_tests> ${name})
      else()
        add_test(NAME "${folder}/${name}" COMMAND ${folder}_tests ${name})
        if(name IN_LIST ARG_SOLO)
          set_tests_properties("${folder}/${name}" PROPERTIES RUN_SERIAL TRUE)
        endif()
      endif()
    endif()
    list(APPEND runs "${folder}/${name}")
    list(FIND KX_TEST_COSTS "${folder}/${name}" at)
    if(at GREATER -1)
      math(EXPR at "${at} + 1")
      list(GET KX_TEST_COSTS ${at} seconds)
      set_tests_properties("${folder}/${name}" PROPERTIES COST ${seconds})
    endif()
  endforeach()
  if(shared)
    # With or without batches, so that both builds stop at the same file.
    kx_check_test_rules(${shared})
    add_executable(${folder}_tests ${shared} ${extras})
    target_link_libraries(${folder}_tests PRIVATE kxtestmain)
    kx_test_program(${folder}_tests ${folder} "${shared}" "${ARG_LIBS}")
    if(KX_UNITY_BUILD)
      kx_test_batches(${folder}_tests ${folder} "${shared}")
    endif()
  endif()
  if(runs)
    set_tests_properties(${runs} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KX_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}"
      TIMEOUT ${KX_TEST_TIMEOUT})
  endif()
endfunction()
