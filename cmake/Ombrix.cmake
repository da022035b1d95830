include(GoogleTest)

# ombrix_library(<name> [DEPS <targets...>])
# One library per source folder: every .cpp below the folder is compiled in, so adding a file
# needs no CMake edit. Headers are included as "folder/path/File.h" from src/.
function(ombrix_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${OMBRIX_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
    target_compile_definitions(${name} PRIVATE OMBRIX_BUNDLE_DIR="${OMBRIX_BUNDLE_DIR}")
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${OMBRIX_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# ombrix_test(<library> <folder under tests/> [DEPS <extra targets...>])
# One GoogleTest program per library, from every .cpp below tests/<folder>.
function(ombrix_test lib folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${OMBRIX_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${lib}_tests)
  add_executable(${exe} ${sources} ${OMBRIX_SOURCE_DIR}/tests/support/SanitizerDefaults.cpp)
  target_link_libraries(${exe} PRIVATE ${lib} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${OMBRIX_SOURCE_DIR}/tests)
  target_compile_definitions(${exe} PRIVATE
    OMBRIX_SHARED_DATA_DIR="${OMBRIX_SHARED_DATA_DIR}"
    OMBRIX_SOURCE_DIR="${OMBRIX_SOURCE_DIR}"
    OMBRIX_BUNDLE_DIR="${OMBRIX_BUNDLE_DIR}"
    OMBRIX_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output")
  add_dependencies(${exe} bundle)
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120 WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "OMBRIX_BUNDLE_DIR=${OMBRIX_BUNDLE_DIR}")
endfunction()

# ombrix_programs(<prefix> <folder> [DEPS ...])
# Every <folder>/*.cpp is one program; every sub-folder of <folder> with sources is one program.
function(ombrix_programs prefix folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB singles CONFIGURE_DEPENDS ${folder}/*.cpp)
  foreach(src ${singles})
    get_filename_component(n ${src} NAME_WE)
    add_executable(${prefix}_${n} ${src})
    list(APPEND made ${prefix}_${n})
  endforeach()
  file(GLOB subs LIST_DIRECTORIES true ${folder}/*)
  foreach(sub ${subs})
    if(IS_DIRECTORY ${sub})
      file(GLOB_RECURSE ssrc CONFIGURE_DEPENDS ${sub}/*.cpp)
      if(ssrc)
        get_filename_component(n ${sub} NAME)
        add_executable(${prefix}_${n} ${ssrc})
        list(APPEND made ${prefix}_${n})
      endif()
    endif()
  endforeach()
  foreach(t ${made})
    target_link_libraries(${t} PRIVATE ${ARG_DEPS})
    target_compile_definitions(${t} PRIVATE
      OMBRIX_SHARED_DATA_DIR="${OMBRIX_SHARED_DATA_DIR}"
      OMBRIX_SOURCE_DIR="${OMBRIX_SOURCE_DIR}"
      OMBRIX_BUNDLE_DIR="${OMBRIX_BUNDLE_DIR}")
    add_dependencies(${t} bundle)
  endforeach()
endfunction()
