# The packages, both of the version in project(): a Debian package from a
# Linux build (cpack --preset default) and a zip from the Windows one
# (cpack --preset windows). Both hold what cmake --install installs.

# The changelog and the manual pages name the version too; a new version
# needs its changelog entry, so a difference stops the build.
function(owmem_check_version file pattern)
  file(READ ${file} text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  string(REGEX MATCH "${pattern}" found "${text}")
  if(NOT found OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${file} names version '${CMAKE_MATCH_1}', project() ${PROJECT_VERSION}")
  endif()
endfunction()
owmem_check_version(${PROJECT_SOURCE_DIR}/packaging/changelog "^owmem \\(([^)]+)\\)")
foreach(page owmem.1 owsim.1)
  owmem_check_version(${PROJECT_SOURCE_DIR}/doc/${page} "\\.TH [^\n]*\"owmem ([^\"]+)\"")
endforeach()

set(CPACK_PACKAGE_NAME owmem)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the owmem developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "read and write a 1-Wire memory device through a passive serial adapter")
# In lines that fit a terminal of 80 columns, as the package tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "owmem reads and writes the 128-byte data memory of a 1-Wire memory device on a
serial port or USB-serial converter, through a passive adapter that joins the
UART's transmit and receive lines to the bus line: the UART alone shapes the
reset pulse and the time slots. It shows the device's ROM code, dumps the
memory, writes one byte or fills the whole memory, each write read back and
checked, and loads and saves the memory as a text file of hexadecimal values.

owmem-sim is the same program on a simulated PC, to try it without hardware,
and owsim serves the simulated adapter and device on a pseudo-terminal, for
owmem to use as a serial port.")
if(TARGET owmem-pcio)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
owmem-pcio is owmem for a PC's built-in serial port, which it programs through
the UART's I/O ports.")
endif()
set(CPACK_STRIP_FILES ON)

# The project has no mailbox of its own; the address is in the reserved
# domain .invalid, so that it plainly reaches no one (lintian accepts it).
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "owmem developers <owmem@owmem.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Directories that the install makes, whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The zip holds the files themselves, no folder: Windows' Extract All puts
# them in a folder named after the zip.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME owmem-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  # lintian's overrides, which only the package holds (not an install): in a
  # tree of their own that CPack adds to what the install gives.
  set(lintianTree ${PROJECT_BINARY_DIR}/lintian-overrides)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
                 ${lintianTree}/share/lintian/overrides/owmem COPYONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(CPACK_INSTALLED_DIRECTORIES ${lintianTree}/share;usr/share)
endif()
include(CPack)
