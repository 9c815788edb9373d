# The distribution's full hardening, as Debian builds its own packages:
# fortified string and memory functions, stack protection, immediate binding
# and a read-only relocation table. The flags come from dpkg-buildflags with
# every hardening feature asked for; the build type keeps its own
# optimisation and debug information, and the file-prefix map (for
# reproducible packages) is left out so that a debugger finds the sources.
# For the build that the package is made from; the sanitizer and fuzz builds
# bring their own instrumentation instead.
find_program(OWMEM_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT OWMEM_DPKG_BUILDFLAGS)
  message(WARNING "owmem: no dpkg-buildflags (apt-get install dpkg-dev): the programs are built "
                  "without the distribution's hardening, and so would a package made from them")
  return()
endif()

function(owmem_distribution_flags variable result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${OWMEM_DPKG_BUILDFLAGS} --get ${variable}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^(-g|-O[0-9s]?|-ffile-prefix-map=.*)$")
  set(${result} ${flags} PARENT_SCOPE)
endfunction()

owmem_distribution_flags(CPPFLAGS preprocessor)
owmem_distribution_flags(CXXFLAGS compiler)
owmem_distribution_flags(LDFLAGS linker)
add_compile_options(${preprocessor} ${compiler})
add_link_options(${linker})
list(JOIN preprocessor " " shownPreprocessor)
list(JOIN compiler " " shownCompiler)
list(JOIN linker " " shownLinker)
message(STATUS "owmem: distribution hardening: ${shownPreprocessor} ${shownCompiler} ${shownLinker}")
