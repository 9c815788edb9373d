# Windows programs of a cross build run under wine: the tests, their discovery
# at build time and the sessions against owsim. Each build has a wine prefix of
# its own (never the user's ~/.wine), made on first use by run-under-wine.
find_program(OWMEM_WINE wine)
if(NOT OWMEM_WINE)
  message(FATAL_ERROR "The tests of a Windows build run under wine: install wine "
                      "(Debian: wine wine64) or configure with -DOWMEM_BUILD_TESTS=OFF")
endif()

set(OWMEM_WINE_DIR ${PROJECT_BINARY_DIR}/wine)
# Where COM1 to COM9 of the prefix lead: a test links a port's name here to the
# terminal it wants the program to see; a name with no link is an absent port.
set(OWMEM_WINE_PORTS ${OWMEM_WINE_DIR}/ports)
set(OWMEM_WINE_RUN ${OWMEM_WINE_DIR}/run-under-wine)
configure_file(${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh.in ${OWMEM_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OWMEM_WINE_RUN})

# Test discovery runs each test program under wine as soon as it is linked,
# within a few seconds: the prefix is made before the first of them.
add_custom_target(owmem_wine_prefix ALL COMMAND ${OWMEM_WINE_RUN}
                  COMMENT "Making the wine prefix of the tests")

function(owmem_programs_after_wine_prefix directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      add_dependencies(${target} owmem_wine_prefix)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    owmem_programs_after_wine_prefix(${subdirectory})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL owmem_programs_after_wine_prefix
               ${PROJECT_SOURCE_DIR})
