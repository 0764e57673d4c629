# vantrel_library(name DIRS d... | FILES f... [EXCLUDE file...] [DEPS lib...])
# A library of every .cpp in the listed folders, or of the listed files (paths
# from the top of the tree); a library with no sources yet still gives a
# linkable target.
function(vantrel_library name)
  cmake_parse_arguments(A "" "" "DIRS;FILES;EXCLUDE;DEPS" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  foreach(f ${A_FILES})
    list(APPEND srcs ${PROJECT_SOURCE_DIR}/${f})
  endforeach()
  foreach(x ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${x}$")
  endforeach()
  if(NOT srcs)
    set(empty ${CMAKE_BINARY_DIR}/empty/${name}.cpp)
    file(WRITE ${empty} "// no sources yet\n")
    set(srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# vantrel_link_check(lib...): for each library a shared object holding all of
# it that may leave no symbol undefined. A static library alone lets a call
# into a library that lies above it through, when the program happens to link
# that one too; here it fails the build.
function(vantrel_link_check)
  set(src ${CMAKE_BINARY_DIR}/empty/link_check.cpp)
  file(WRITE ${src} "// every object of the checked library is linked in whole\n")
  foreach(lib ${ARGN})
    add_library(${lib}_link_check SHARED ${src})
    target_link_libraries(${lib}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    target_link_options(${lib}_link_check PRIVATE -Wl,--no-undefined)
    set_target_properties(${lib}_link_check PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/link_check)
  endforeach()
endfunction()

# vantrel_test(name DIR d LIBS lib...): one GoogleTest program for a test folder.
function(vantrel_test name)
  cmake_parse_arguments(A "" "DIR" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    VANTREL_BIN_DIR="${VANTREL_BIN_DIR}"
    VANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VANTREL_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A skipped test shows as skipped in CTest's summary, not as passed.
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests DISCOVERY_TIMEOUT 60
    PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()
