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

# qv_add_tests(<name> [DEPS <targets>...] [SOURCES <globs>...] [EXCLUDE <regex>]
#              [LABELS <labels>...] [PROPERTIES <ctest properties>...]
#              [TEST_PREFIX <prefix>])
#   One GoogleTest executable from the tests/ folders below the calling folder
#   (or from SOURCES, globs relative to it; EXCLUDE drops matching files);
#   every test runs in its own process under ctest, so each gets a clean world.
#   Tests see their layer, the layers below it and the test support.
function(qv_add_tests name)
  cmake_parse_arguments(ARG "" "EXCLUDE;TEST_PREFIX" "DEPS;SOURCES;LABELS;PROPERTIES" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/tests/*.cpp)
  endif()
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    return()
  endif()
  qv_current_layer(layer)
  qv_layer_view(${layer} view)
  if(view)
    qv_layer_view(testsupport support)
    list(APPEND view ${support})
  endif()
  qv_include_root(${name} ${view} root)
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${root})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qv_testsupport GTest::gtest GTest::gmock
                        GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    QV_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  qv_speed_up(${name} TESTS)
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
#   Precompiled headers (QvPrecompiled.h, for tests QvPrecompiledTests.h):
#   they add headers to what a file sees and change nothing else. Off with
#   -DQV_PRECOMPILE_HEADERS=OFF, for instance to check that a file includes
#   all it uses.
function(qv_speed_up target)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  if(NOT QV_PRECOMPILE_HEADERS)
    return()
  endif()
  if(ARG_TESTS)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/QvPrecompiledTests.h)
  else()
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/QvPrecompiled.h)
  endif()
endfunction()
