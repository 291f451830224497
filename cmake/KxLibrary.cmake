# Each folder under src/ is one library. Sources are found by glob so that
# parallel work in one folder never fights over a file list.
#
# Headers are included as "<folder>/<file>.h". Each library exports an include
# root of its own that holds only its folder (a link to src/<folder>); the
# roots of the libraries below arrive through linking. An include of a higher
# library's header therefore does not compile.

set(KX_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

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
# without a class for moc gives an empty file, so that adding Q_OBJECT to a
# header needs nothing more than rebuilding. The outputs are compiled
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
      COMMAND Qt6::moc --no-notes "-D$<JOIN:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,;-D>" -o "${out}" "${s}"
      DEPENDS "${s}" Qt6::moc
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
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${include_root}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kx_tests(<library> [LIBS <extra targets>]): every tst_*.cpp in the current
# folder becomes one QtTest executable registered with CTest. The tests are
# most of the build. They reuse one precompiled header (tests/CMakeLists.txt,
# kxtestpch): parsing Qt Test and the Qt Core it brings was most of a test's
# compile. They link with lld where there is one.
#
# The test's own code is optimised lightly: in a large test a good part of the
# compile goes to optimising the test functions and the Qt templates they
# instantiate, none of which is what is tested. The libraries a test links
# keep the build's level. The tests' precompiled header is compiled with the
# same options, or the compiler would not use it (and say so).
set(KX_TEST_OPTIONS ${KX_WARNINGS} $<$<CONFIG:RelWithDebInfo,Release>:-Og>)

function(kx_tests)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
  file(GLOB extras CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  foreach(t IN LISTS tests)
    get_filename_component(name "${t}" NAME_WE)
    set(exe "${folder}_${name}")
    add_executable(${exe} "${t}" ${extras})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} kxtestsupport kxtesthome Qt6::Test)
    # The modules the program opens on first use (src/modules).
    add_dependencies(${exe} kxnet kxchart kxprint)
    target_compile_options(${exe} PRIVATE ${KX_TEST_OPTIONS})
    target_precompile_headers(${exe} REUSE_FROM kxtestpch)
    # A test's only moc input is its own source, which includes the output
    # (tst_x.moc). moc runs on it directly, without the include paths: with
    # them it parses every Qt header the source reaches (seconds a test) to
    # write the same file, and the automatic step adds a compiler run for
    # its predefined macros and an empty collection file to compile.
    set_target_properties(${exe} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
    set(moc_dir "${CMAKE_CURRENT_BINARY_DIR}/${exe}_moc")
    set(moc_out "${moc_dir}/${name}.moc")
    add_custom_command(OUTPUT "${moc_out}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${moc_dir}"
      COMMAND Qt6::moc "-D$<JOIN:$<TARGET_PROPERTY:${exe},COMPILE_DEFINITIONS>,;-D>" -o "${moc_out}" "${t}"
      DEPENDS "${t}" Qt6::moc
      COMMENT "moc ${folder}/${name}.cpp"
      COMMAND_EXPAND_LISTS VERBATIM)
    target_sources(${exe} PRIVATE "${moc_out}")
    set_source_files_properties("${moc_out}" PROPERTIES HEADER_FILE_ONLY ON SKIP_UNITY_BUILD_INCLUSION ON)
    target_include_directories(${exe} PRIVATE "${moc_dir}")
    if(KX_HAVE_LLD AND NOT KX_FUZZ)
      # Compressed debug sections keep a build folder of 120 test programs
      # at less than half the size.
      target_link_options(${exe} PRIVATE -fuse-ld=lld -Wl,--compress-debug-sections=zlib)
    endif()
    add_test(NAME "${folder}/${name}" COMMAND ${exe})
    set_tests_properties("${folder}/${name}" PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KX_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}"
      TIMEOUT ${KX_TEST_TIMEOUT})
  endforeach()
endfunction()
