# Floors: code is included by its path from the source root
# ("platform/com/Variant.h"), but no target gets the source root as its
# include root. Each gets a folder of the build tree holding one link per
# floor it may see, private to the target, so an include of a higher floor
# fails the build with "No such file or directory" and linking a library
# never widens the view. Who sees what is set in the root CMakeLists.txt
# (QV_LAYERS, QV_LAYER_VIEW_<folder>, QV_SEE_ALL); a new sub-folder of a
# floor needs no entry, a new top-level folder does (qv_check_top_folders),
# and a DEPS entry naming a higher floor's target fails the configure
# (qv_check_deps).

# Every top-level folder a view can name: the floors, the folders beside
# them (QV_LAYER_VIEW_<folder>) and the folders on top (QV_SEE_ALL).
function(qv_known_folders out)
  set(folders ${QV_LAYERS})
  get_cmake_property(variables VARIABLES)
  foreach(variable ${variables})
    if(variable MATCHES "^QV_LAYER_VIEW_(.+)$")
      list(APPEND folders ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(APPEND folders ${QV_SEE_ALL})
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# qv_layer_view(<folder> <out>)
#   The top-level folders code in <folder> may include from: its own view
#   when QV_LAYER_VIEW_<folder> sets one, else the floors up to its own; a
#   floor above shell also sees automation, which stands beside shell. A
#   folder on top (QV_SEE_ALL) sees every known folder. Any other folder is
#   an error.
function(qv_layer_view folder out)
  if(DEFINED QV_LAYER_VIEW_${folder})
    set(view ${QV_LAYER_VIEW_${folder}})
  elseif(folder IN_LIST QV_SEE_ALL)
    qv_known_folders(view)
  else()
    list(FIND QV_LAYERS ${folder} index)
    if(index LESS 0)
      message(FATAL_ERROR "Top-level folder '${folder}' is not a floor: name it in QV_LAYERS, "
              "QV_LAYER_VIEW_${folder} or QV_SEE_ALL in the root CMakeLists.txt")
    endif()
    list(SUBLIST QV_LAYERS 0 ${index} view)
    if("shell" IN_LIST view)
      list(APPEND view automation)
    endif()
    list(APPEND view ${folder})
  endif()
  set(${out} ${view} PARENT_SCOPE)
endfunction()

# qv_check_top_folders()
#   Fails the configure when a top-level folder holding sources is known to
#   no view: code there would otherwise build against anything. cmake/
#   holds the build's own precompiled headers; build trees (build*/, as
#   .gitignore has them, or any folder CMake has configured) are skipped.
function(qv_check_top_folders)
  qv_known_folders(known)
  list(APPEND known cmake)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
  foreach(entry ${entries})
    set(dir ${PROJECT_SOURCE_DIR}/${entry})
    if(NOT IS_DIRECTORY ${dir} OR entry MATCHES "^(\\.|build)" OR entry IN_LIST known
       OR EXISTS ${dir}/CMakeCache.txt OR EXISTS ${dir}/CMakeFiles
       OR dir STREQUAL PROJECT_BINARY_DIR)
      continue()
    endif()
    file(GLOB_RECURSE sources ${dir}/*.cpp ${dir}/*.cc ${dir}/*.c ${dir}/*.h ${dir}/*.hpp)
    if(sources)
      message(FATAL_ERROR "Top-level folder '${entry}' holds sources but is not a floor: every "
              "folder with code is named in QV_LAYERS, QV_LAYER_VIEW_<folder> or QV_SEE_ALL "
              "in the root CMakeLists.txt, so that it sees only the floors below it")
    endif()
  endforeach()
endfunction()

# qv_include_root(<name> <folders>... <out>)
#   A folder ${PROJECT_BINARY_DIR}/include/<name> with a link to each of the
#   given top-level source folders. Never the source root: that would let
#   the code see every floor.
function(qv_include_root name)
  set(folders ${ARGN})
  list(POP_BACK folders out)
  if(NOT folders)
    message(FATAL_ERROR "qv_include_root(${name}): no folders to see")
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

# qv_check_deps()
#   Called once all targets exist: every DEPS entry of a module or test
#   program that is one of our modules must belong to a folder its own view
#   holds, so no floor links (and with it includes) from a higher one.
function(qv_check_deps)
  get_property(checks GLOBAL PROPERTY QV_DEPS_CHECKS)
  foreach(check ${checks})
    string(REPLACE "|" ";" parts "${check}")
    list(POP_FRONT parts target layer)
    get_property(view GLOBAL PROPERTY QV_VIEW_OF_${target})
    foreach(dep ${parts})
      get_property(dep_layer GLOBAL PROPERTY QV_LAYER_OF_${dep})
      if(dep_layer AND NOT dep_layer IN_LIST view)
        message(FATAL_ERROR "${target} (folder ${layer}) names ${dep} (folder ${dep_layer}) in "
                "its DEPS: a floor links only to itself and the floors below it "
                "(it sees: ${view})")
      endif()
    endforeach()
  endforeach()
endfunction()

# Remembers a target's folder and view and its DEPS for qv_check_deps.
function(qv_record_target target layer view)
  set_property(GLOBAL PROPERTY QV_LAYER_OF_${target} ${layer})
  set_property(GLOBAL PROPERTY QV_VIEW_OF_${target} ${view})
  string(REPLACE ";" "|" deps "${target};${layer};${ARGN}")
  set_property(GLOBAL APPEND PROPERTY QV_DEPS_CHECKS "${deps}")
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
  qv_record_target(${target} ${layer} "${view}" ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY QV_MODULES ${target})
  set_property(GLOBAL PROPERTY QV_SOURCE_DIR_OF_${target} ${CMAKE_CURRENT_SOURCE_DIR})
  # The include root is the module's own: a program or library linking it
  # keeps its own view, so linking never widens what a floor sees.
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PRIVATE ${root})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    if(QV_FUZZ)
      # The fuzzers' coverage, in the libraries only: test code needs none.
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    qv_speed_up(${target})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  set_property(TARGET ${target} PROPERTY QV_INCLUDE_ROOT ${root})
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
  qv_layer_view(testsupport support)
  list(APPEND view ${support})
  list(REMOVE_DUPLICATES view)
  qv_include_root(${target} ${view} root)
  qv_record_target(${target} ${layer} "${view}" ${ARGN})
  target_include_directories(${target} ${kind} ${root})
  target_link_libraries(${target} ${kind} ${ARGN} qv_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${target} ${kind}
    QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    QV_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  qv_speed_up(${target} TESTS)
  qv_test_optimize(${target} ${kind})
endfunction()

# Test code is compiled at QV_TEST_OPTIMIZE (-O0) in optimised builds: it
# runs little of its own (the code under test keeps the build's level), and
# optimising it took about half of the build's time. The shared precompiled
# header is made the same way, or GCC could not use it.
function(qv_test_optimize target kind)
  target_compile_options(${target} ${kind} $<$<NOT:$<CONFIG:Debug>>:${QV_TEST_OPTIMIZE}>)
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
#              [TEST_PREFIX <prefix>] [ALONE <gtest filters>...])
#   One GoogleTest executable from the tests/ folders below the calling folder
#   (or from SOURCES, globs relative to it; EXCLUDE drops matching files) and
#   the given test objects. Tests see their layer, the layers below it and
#   the test support.
#
#   By default every test runs in its own process under ctest, so each gets a
#   clean world. With QV_TEST_SHARDS=<n> (the sanitizer build) a program's
#   tests run in <n> processes instead, each taking every n-th test
#   (GoogleTest's sharding, ctest names "<name>.shard<i>"), which saves a
#   process start per test; the tests matching ALONE (GoogleTest filters,
#   "Suite.*" or "Suite.Name") still get a process each and carry the label
#   "alone": a test that leaves the process changed for the next one, or
#   that needs the first use of something in it, is listed there. Programs
#   with the label x11 keep a process per test.
function(qv_add_tests name)
  cmake_parse_arguments(ARG "" "EXCLUDE;TEST_PREFIX" "DEPS;SOURCES;OBJECTS;LABELS;PROPERTIES;ALONE"
                        ${ARGN})
  qv_test_sources(sources "${ARG_SOURCES}" "${ARG_EXCLUDE}")
  if(NOT sources AND NOT ARG_OBJECTS)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_OBJECTS} GTest::gtest_main)
  qv_test_setup(${name} PRIVATE ${ARG_DEPS})
  include(GoogleTest)
  set(environment ${QV_TEST_ENVIRONMENT})
  # Pixel tests were written against the light system colours; a test of
  # the skin palette switches to it itself.
  set(properties TIMEOUT 300 ENVIRONMENT_MODIFICATION "QV_PALETTE=set:light")
  if(environment)
    list(APPEND properties ENVIRONMENT "${environment}")
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  list(APPEND properties ${ARG_PROPERTIES})
  if(NOT QV_TEST_SHARDS OR "x11" IN_LIST ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_TEST_PREFIX}"
                         PROPERTIES ${properties})
    return()
  endif()
  if(ARG_ALONE)
    list(JOIN ARG_ALONE ":" alone)
    set(alone_properties ${properties})
    list(APPEND alone_properties LABELS "${ARG_LABELS};alone")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_TEST_PREFIX}"
                         TEST_FILTER "${alone}" PROPERTIES ${alone_properties})
    set(filter "--gtest_filter=-${alone}")
  else()
    set(filter "")
  endif()
  math(EXPR last "${QV_TEST_SHARDS} - 1")
  foreach(index RANGE ${last})
    set(test ${ARG_TEST_PREFIX}${name}.shard${index})
    add_test(NAME ${test} COMMAND ${name} ${filter})
    set(shard_environment ${environment} GTEST_TOTAL_SHARDS=${QV_TEST_SHARDS}
        GTEST_SHARD_INDEX=${index})
    # A shard runs many tests one after another: it gets their time.
    set_tests_properties(${test} PROPERTIES ${properties} TIMEOUT 1500
                         ENVIRONMENT "${shard_environment}")
  endforeach()
endfunction()

# qv_add_x11_runs(<test program> <gtest filters>... [SCALE_2 <gtest filters>...])
#   The matching tests of a headless test program run again on the x11
#   backend, one ctest entry per filter ("x11.<Suite>" or "x11.<Suite>.<Name>",
#   a leading "*" left out; label x11), so the X11 pass checks that a display
#   shows what they compare; a filter that matches no test fails. Without
#   DISPLAY they skip, as the X11 suite does. The filters
#   after SCALE_2 run once more on a display of scale 2 (QV_SCALE=2, entries
#   "x11.<...>.2x", labels x11 and x11-2x): an X display keeps its scale, so
#   there the scale-1 cases skip and the scale-2 ones run. Their windows are
#   twice as large on the screen: scripts/test.sh gives them one of
#   2560x1600.
function(qv_add_x11_runs name)
  cmake_parse_arguments(ARG "" "" "SCALE_2" ${ARGN})
  set(environment "QV_DISPLAY_BACKEND=x11" ${QV_TEST_ENVIRONMENT})
  foreach(scale 1 2)
    if(scale EQUAL 1)
      set(filters ${ARG_UNPARSED_ARGUMENTS})
      set(suffix "")
      set(scale_environment "")
      set(labels x11)
    else()
      set(filters ${ARG_SCALE_2})
      set(suffix ".2x")
      set(scale_environment ";QV_SCALE=set:2")
      set(labels "x11;x11-2x")
    endif()
    foreach(filter ${filters})
      string(REGEX REPLACE "^\\*|\\.\\*$" "" test "${filter}")
      set(test "x11.${test}${suffix}")
      add_test(NAME ${test} COMMAND ${name} --gtest_filter=${filter})
      set_tests_properties(${test} PROPERTIES TIMEOUT 300 ENVIRONMENT "${environment}"
                           ENVIRONMENT_MODIFICATION "QV_PALETTE=set:light${scale_environment}"
                           LABELS "${labels}" RESOURCE_LOCK x11-display
                           # A filter that no longer names a test would pass unseen.
                           FAIL_REGULAR_EXPRESSION "Running 0 tests")
    endforeach()
  endforeach()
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
  # Writing a precompiled header takes longer than reading its text a few
  # times over (GCC: about three, clang: more), so the libraries share one,
  # and the test programs another, each made by a target built with the
  # same options. Where a target's own options make it unusable, the
  # compiler says so (GCC's -Winvalid-pch, an error with QV_WERROR).
  get_target_property(type ${target} TYPE)
  if(ARG_TESTS AND NOT type STREQUAL "EXECUTABLE")
    # Compiled as position-independent code, not as a program's: clang
    # refuses the programs' header there.
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/QvPrecompiledTests.h)
  elseif(ARG_TESTS)
    qv_shared_pch(qv_test_pch QvPrecompiledTests.h)
    target_precompile_headers(${target} REUSE_FROM qv_test_pch)
  else()
    qv_shared_pch(qv_lib_pch QvPrecompiled.h)
    target_precompile_headers(${target} REUSE_FROM qv_lib_pch)
  endif()
endfunction()

# qv_shared_pch(<target> <header in cmake/>)
#   The target that makes a precompiled header others reuse: for the
#   libraries' QvPrecompiled.h an empty object library with their options,
#   for QvPrecompiledTests.h a test program (GoogleTest supplies its main).
function(qv_shared_pch target header)
  if(TARGET ${target})
    return()
  endif()
  if(header STREQUAL "QvPrecompiledTests.h")
    add_executable(${target} EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/QvPrecompiledTests.cpp)
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    qv_test_optimize(${target} PRIVATE)
  else()
    set(source ${PROJECT_BINARY_DIR}/pch/${target}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "\n")
    add_library(${target} OBJECT EXCLUDE_FROM_ALL ${source})
    if(QV_FUZZ)
      # clang refuses a header made without the libraries' coverage option.
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endif()
  target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/${header})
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

# qv_add_view(<target> [PUBLIC|PRIVATE])
#   Gives a target that is not a module (a program, a test helper) the view
#   of the folder its CMakeLists.txt lives in, checked like a module's.
function(qv_add_view target)
  set(kind PRIVATE)
  if(ARGN)
    set(kind ${ARGN})
  endif()
  qv_current_layer(layer)
  qv_layer_view(${layer} view)
  qv_include_root(${target} ${view} root)
  target_include_directories(${target} ${kind} ${root})
endfunction()

# qv_add_header_check()
#   The target qv_header_check (built by scripts/test.sh, not by default):
#   every header of every module compiles alone in its module's view, and
#   every header of a module's tests/ folders in its tests' view, without
#   a unity batch or GoogleTest's precompiled header to lean on. A header
#   that needs one of our headers or a library's it does not include, or
#   that only a higher floor can compile, fails there.
#
#   The standard headers of QvPrecompiled.h are precompiled, once for all
#   of them: parsing them again for each header was most of the check's
#   time. A header that leans on them for a standard include passes.
function(qv_add_header_check)
  add_custom_target(qv_header_check)
  if(QV_PRECOMPILE_HEADERS)
    qv_shared_pch(qv_lib_pch QvPrecompiled.h)
  endif()
  get_property(modules GLOBAL PROPERTY QV_MODULES)
  foreach(module ${modules})
    get_property(dir GLOBAL PROPERTY QV_SOURCE_DIR_OF_${module})
    get_property(layer GLOBAL PROPERTY QV_LAYER_OF_${module})
    get_target_property(root ${module} QV_INCLUDE_ROOT)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h)
    set(main "")
    set(tests "")
    foreach(header ${headers})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
      set(out ${PROJECT_BINARY_DIR}/header-check/${rel}.cpp)
      file(CONFIGURE OUTPUT ${out} CONTENT "#include \"${rel}\"\n" @ONLY)
      if(rel MATCHES "/tests/")
        list(APPEND tests ${out})
      else()
        list(APPEND main ${out})
      endif()
    endforeach()
    if(main)
      add_library(${module}_headers OBJECT EXCLUDE_FROM_ALL ${main})
      target_include_directories(${module}_headers PRIVATE ${root})
      get_target_property(extra ${module} INCLUDE_DIRECTORIES)
      if(extra)
        target_include_directories(${module}_headers PRIVATE ${extra})
      endif()
      target_link_libraries(${module}_headers PRIVATE ${module})
      qv_header_check_pch(${module}_headers)
      add_dependencies(qv_header_check ${module}_headers)
    endif()
    if(tests)
      qv_layer_view(${layer} view)
      qv_layer_view(testsupport support)
      list(APPEND view ${support})
      qv_include_root(${module}_test_headers ${view} test_root)
      add_library(${module}_test_headers OBJECT EXCLUDE_FROM_ALL ${tests})
      target_include_directories(${module}_test_headers PRIVATE ${test_root})
      target_link_libraries(${module}_test_headers PRIVATE ${module} qv_testsupport GTest::gtest
                            GTest::gmock)
      target_compile_definitions(${module}_test_headers PRIVATE
        QV_TEST_DATA_DIR="${dir}/tests/data" QV_BINARY_DIR="${PROJECT_BINARY_DIR}"
        QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      qv_header_check_pch(${module}_test_headers)
      add_dependencies(qv_header_check ${module}_test_headers)
    endif()
  endforeach()
endfunction()

# The standard headers' precompiled header for one target of the header
# check (qv_add_header_check).
function(qv_header_check_pch target)
  if(TARGET qv_lib_pch)
    target_precompile_headers(${target} REUSE_FROM qv_lib_pch)
    if(QV_FUZZ)
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endif()
endfunction()
