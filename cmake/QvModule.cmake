# Layers: code is included by its path from the source root
# ("platform/com/Variant.h"), but a module does not get the source root as its
# include root. It gets a folder of the build tree holding one link per layer
# it may see, so an include of a higher layer fails the build with "No such
# file or directory". Who sees what is set in the root CMakeLists.txt
# (QV_LAYERS, QV_LAYER_VIEW_<folder>); a new sub-folder of a layer needs no
# entry.

# qv_layer_view(<folder> <out>)
#   The top-level folders code in <folder> may include from; empty for a
#   folder on top, which sees the whole tree.
function(qv_layer_view folder out)
  if(DEFINED QV_LAYER_VIEW_${folder})
    set(view ${QV_LAYER_VIEW_${folder}})
  else()
    list(FIND QV_LAYERS ${folder} index)
    set(view "")
    if(index GREATER_EQUAL 0)
      list(SUBLIST QV_LAYERS 0 ${index} view)
      list(APPEND view ${folder})
    endif()
  endif()
  set(${out} ${view} PARENT_SCOPE)
endfunction()

# qv_include_root(<name> <folders>... <out>)
#   A folder ${PROJECT_BINARY_DIR}/include/<name> with a link to each of the
#   given top-level source folders; the source root when none are given.
function(qv_include_root name)
  set(folders ${ARGN})
  list(POP_BACK folders out)
  if(NOT folders)
    set(${out} ${PROJECT_SOURCE_DIR} PARENT_SCOPE)
    return()
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The top-level source folder the calling CMakeLists.txt lives in.
macro(qv_current_layer out)
  file(RELATIVE_PATH _qv_rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" ${out} "${_qv_rel}")
endmacro()

# qv_add_module(<target> [DEPS <targets>...])
#   One static library from every .cpp below the calling folder, except the
#   tests/ folders, seeing its own layer and the layers below it.
function(qv_add_module target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  qv_current_layer(layer)
  qv_layer_view(${layer} view)
  qv_include_root(${target} ${view} root)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    qv_speed_up(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The test files of the calling folder: the given globs relative to it, or
# by default its tests/ folders; files matching <exclude> are left out.
function(qv_test_sources out globs exclude)
  if(globs)
    list(TRANSFORM globs PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    file(GLOB sources CONFIGURE_DEPENDS ${globs})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/tests/*.cpp)
  endif()
  if(exclude)
    list(FILTER sources EXCLUDE REGEX "${exclude}")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# What every compiled test file gets: its layer's view plus the test support,
# GoogleTest, and the paths of the test data and the trees.
function(qv_test_setup target kind)
  qv_current_layer(layer)
  qv_layer_view(${layer} view)
  if(view)
    qv_layer_view(testsupport support)
    list(APPEND view ${support})
  endif()
  qv_include_root(${target} ${view} root)
  target_include_directories(${target} ${kind} ${root})
  target_link_libraries(${target} ${kind} ${ARGN} qv_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${target} ${kind}
    QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    QV_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  qv_speed_up(${target} TESTS)
endfunction()

# qv_add_test_objects(<name> [DEPS <targets>...] [SOURCES <globs>...] [EXCLUDE <regex>])
#   Test files compiled once for several test programs (OBJECTS of
#   qv_add_tests), with the same view and definitions as a test program of
#   the calling folder.
function(qv_add_test_objects name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS;SOURCES" ${ARGN})
  qv_test_sources(sources "${ARG_SOURCES}" "${ARG_EXCLUDE}")
  add_library(${name} OBJECT ${sources})
  qv_test_setup(${name} PUBLIC ${ARG_DEPS})
endfunction()

# qv_add_tests(<name> [DEPS <targets>...] [SOURCES <globs>...] [EXCLUDE <regex>]
#              [OBJECTS <qv_add_test_objects names>...]
#              [LABELS <labels>...] [PROPERTIES <ctest properties>...]
#              [TEST_PREFIX <prefix>])
#   One GoogleTest executable from the tests/ folders below the calling folder
#   (or from SOURCES, globs relative to it; EXCLUDE drops matching files) and
#   the given test objects; every test runs in its own process under ctest,
#   so each gets a clean world. Tests see their layer, the layers below it and
#   the test support.
function(qv_add_tests name)
  cmake_parse_arguments(ARG "" "EXCLUDE;TEST_PREFIX" "DEPS;SOURCES;OBJECTS;LABELS;PROPERTIES"
                        ${ARGN})
  qv_test_sources(sources "${ARG_SOURCES}" "${ARG_EXCLUDE}")
  if(NOT sources AND NOT ARG_OBJECTS)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_OBJECTS} GTest::gtest_main)
  qv_test_setup(${name} PRIVATE ${ARG_DEPS})
  include(GoogleTest)
  set(environment "")
  if(QV_SANITIZE)
    list(APPEND environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  endif()
  set(properties TIMEOUT 300)
  if(environment)
    list(APPEND properties ENVIRONMENT "${environment}")
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  list(APPEND properties ${ARG_PROPERTIES})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_TEST_PREFIX}"
                       PROPERTIES ${properties})
endfunction()

# qv_speed_up(<target> [TESTS])
#   Precompiled headers (QvPrecompiled.h, for tests QvPrecompiledTests.h) and
#   a unity build: the target's files are compiled QV_UNITY_BATCH_SIZE at a
#   time, each batch as one file that includes them, so the headers they
#   share are read and their templates made once per batch. Both add what a
#   file sees and change nothing else. Off with -DQV_PRECOMPILE_HEADERS=OFF
#   and -DQV_UNITY_BUILD=OFF, for instance to check that a file includes all
#   it uses.
#
#   Within a batch, file-local names (an anonymous namespace, static
#   functions, `using namespace`) meet: the compiler then names both files
#   ("redefinition of ...", "reference to ... is ambiguous"). Give the helper
#   a name specific to its file, or, where that is not wanted, compile the
#   file on its own with qv_compile_apart() in its module's CMakeLists.txt.
function(qv_speed_up target)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  if(QV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH_SIZE})
  endif()
  if(NOT QV_PRECOMPILE_HEADERS)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(ARG_TESTS AND type STREQUAL "EXECUTABLE" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The test programs share one precompiled header, made by a program that
    # is built with the same options. Where a program's own options make it
    # unusable, GCC reads the header's text instead.
    if(NOT TARGET qv_test_pch)
      add_executable(qv_test_pch EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/QvPrecompiledTests.cpp)
      target_link_libraries(qv_test_pch PRIVATE qv_testsupport GTest::gtest GTest::gmock
                            GTest::gtest_main)
      target_precompile_headers(qv_test_pch PRIVATE
                                ${PROJECT_SOURCE_DIR}/cmake/QvPrecompiledTests.h)
    endif()
    target_precompile_headers(${target} REUSE_FROM qv_test_pch)
  elseif(ARG_TESTS)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/QvPrecompiledTests.h)
  else()
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/QvPrecompiled.h)
  endif()
endfunction()

# qv_compile_apart(<files>...)
#   Keeps files of the calling folder (paths relative to it) out of the unity
#   batches: each is compiled on its own, as without a unity build.
#   Globs are allowed.
function(qv_compile_apart)
  set(files "")
  foreach(pattern ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    if(NOT found)
      message(FATAL_ERROR "qv_compile_apart: no file matches ${pattern}")
    endif()
    list(APPEND files ${found})
  endforeach()
  set_source_files_properties(${files} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
