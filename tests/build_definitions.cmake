# The version and the update settings are compiled into config/release_build.cpp alone: a file
# that does not read them must not be compiled with them, or a version bump compiles everything.
# usage: cmake -DCOMMANDS=<build>/compile_commands.json -P tests/build_definitions.cmake
file(READ "${COMMANDS}" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(carrying "")
foreach(index RANGE ${last})
  string(JSON source GET "${commands}" ${index} file)
  string(JSON line GET "${commands}" ${index} command)
  if(line MATCHES "-DKELBO_(VERSION|UPDATE_ENDPOINT|UPDATE_PUBKEY)=")
    list(APPEND carrying "${source}")
  endif()
endforeach()
list(REMOVE_DUPLICATES carrying)
if(NOT carrying MATCHES "config/release_build\\.cpp$" OR carrying MATCHES ";")
  message(FATAL_ERROR "the version and update settings reach these files, not config/release_build.cpp alone: ${carrying}")
endif()
message(STATUS "only ${carrying} carries the version and update settings")
