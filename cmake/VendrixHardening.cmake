# The distribution's hardening flags, as dpkg-buildflags gives them with every
# hardening feature on: stack protector, format checks, _FORTIFY_SOURCE,
# RELRO and immediate binding (the compiler builds PIE by default). The build
# type keeps its own optimisation and debug flags, and sanitizer builds take
# none of these.
option(VENDRIX_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)

if(NOT VENDRIX_HARDENING OR VENDRIX_SANITIZE OR VENDRIX_TSAN OR VENDRIX_FUZZ)
  return()
endif()

find_program(VENDRIX_DPKG_BUILDFLAGS dpkg-buildflags)

# Flags of one kind (CPPFLAGS, CXXFLAGS, LDFLAGS) without those the build type
# owns: optimisation, debug information and the source-path maps.
function(vendrix_buildflags kind fallback out)
  set(flags "${fallback}")
  if(VENDRIX_DPKG_BUILDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${VENDRIX_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      set(flags "${fallback}")
    endif()
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-f(file|debug|macro)-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# Debian 12's flags, for a machine without dpkg-dev.
vendrix_buildflags(CPPFLAGS "-Wdate-time -D_FORTIFY_SOURCE=2" cppflags)
vendrix_buildflags(CXXFLAGS "-fstack-protector-strong -Wformat -Werror=format-security" cxxflags)
vendrix_buildflags(LDFLAGS "-Wl,-z,relro -Wl,-z,now" ldflags)

# _FORTIFY_SOURCE needs an optimising build; a Debug build goes without it.
set(fortify ${cppflags})
list(FILTER fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE")
list(FILTER cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
add_compile_options(${cppflags} ${cxxflags})
foreach(flag IN LISTS fortify)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
endforeach()
add_link_options(${ldflags})
message(STATUS "Hardening: ${cppflags} ${cxxflags} ${fortify} (not in Debug), ${ldflags}")
