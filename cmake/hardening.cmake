# The hardening a Debian package gets, on Linux: checked string and buffer calls
# (where optimizing), stack canaries, control-flow marks where the processor has
# them, a position-independent executable, and relocations made read-only once
# resolved at start. Each is added only where the caller's own flags (CPPFLAGS,
# CXXFLAGS, LDFLAGS, or the cache) say nothing of it, so that a distribution's
# choice, -D_FORTIFY_SOURCE=3 or -fno-stack-protector say, stands as given: ours
# would come after theirs on the command line and win.
#
# What the build ends up asking for is written to hardening_flags.txt, the
# compiler and its flags a line each, for the tests to hold the binary to.

string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
set(caller_compile " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} ")
set(caller_link " ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config}} ")

# Fortification warns, and does nothing, without optimization: the last -O counts.
string(REGEX MATCHALL "[ ]-O[^ ]*" levels "${caller_compile}")
list(POP_BACK levels level)
if(NOT caller_compile MATCHES "_FORTIFY_SOURCE" AND level AND NOT level STREQUAL " -O0")
  add_compile_options(-D_FORTIFY_SOURCE=2)
endif()
if(NOT caller_compile MATCHES "[ ]-f(no-)?stack-protector")
  add_compile_options(-fstack-protector-strong)
endif()
if(NOT caller_compile MATCHES "[ ]-f(no-)?cf-protection")
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-fcf-protection have_cf_protection)
  if(have_cf_protection)
    add_compile_options(-fcf-protection)
    add_link_options(-fcf-protection)
  endif()
endif()
if(NOT "${caller_compile}${caller_link}" MATCHES "[ ](-fno-pie|-fno-PIE|-no-pie)[ ]")
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(pie_flag ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  if(BLANKPBM_STATIC)
    # Linked alone, and still position-independent: -static-pie where -pie was.
    set(CMAKE_CXX_LINK_OPTIONS_PIE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} -static-pie)
  endif()
endif()
if(NOT caller_link MATCHES "relro")
  add_link_options(-Wl,-z,relro)
endif()
if(NOT caller_link MATCHES "[ ,](now|lazy)[ ,]")
  add_link_options(-Wl,-z,now)
endif()

separate_arguments(caller_compile UNIX_COMMAND "${caller_compile}")
separate_arguments(caller_link UNIX_COMMAND "${caller_link}")
get_directory_property(our_compile COMPILE_OPTIONS)
get_directory_property(our_link LINK_OPTIONS)
string(JOIN "\n" hardening_flags "${CMAKE_CXX_COMPILER}" ${caller_compile} ${our_compile}
  ${pie_flag} -- ${caller_link} ${our_link})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/hardening_flags.txt CONTENT "${hardening_flags}\n")
