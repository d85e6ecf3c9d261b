# One static library per source folder, its sources listed by the folder's CMakeLists.txt; a folder of
# headers only gives an interface library.
function(ocnp_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test program per tests/ folder; every .cpp below it is part of it but those named in EXCLUDE
# (paths relative to the folder).
function(ocnp_test folder)
  cmake_parse_arguments(ARG "" "LABELS" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  foreach(x ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${x})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" tname "test_${folder}")
  add_executable(${tname} ${srcs})
  target_include_directories(${tname} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${tname} PRIVATE ${ARG_DEPS} ocnp_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_LABELS)
    list(APPEND props LABELS ${ARG_LABELS})
  endif()
  # A cross-built suite lists its tests when ctest runs (through the emulator), not while building.
  set(mode POST_BUILD)
  if(CMAKE_CROSSCOMPILING)
    set(mode PRE_TEST)
  endif()
  gtest_discover_tests(${tname}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props}
    DISCOVERY_TIMEOUT 300
    DISCOVERY_MODE ${mode})
endfunction()

# A line per target defined in a source folder and below it: its folder (relative to src/), its name
# and what it links, as configured.
function(ocnp_list_targets dir out)
  set(lines "")
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${dir})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()  # a custom step, which links nothing
    elseif(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(linked ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(linked ${target} LINK_LIBRARIES)
    endif()
    if(NOT linked)
      set(linked "")
    endif()
    list(JOIN linked " " linked)
    string(APPEND lines "${folder} ${target} ${linked}\n")
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    ocnp_list_targets(${sub} sub_lines)
    string(APPEND lines "${sub_lines}")
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Those lines into a file, for tests/structure/CheckLinks.cmake to compare with the includes.
function(ocnp_write_link_lists dir file)
  ocnp_list_targets(${dir} lines)
  file(WRITE ${file} "# Each target built from src/ and what it links, as this build configures it.\n${lines}")
endfunction()
