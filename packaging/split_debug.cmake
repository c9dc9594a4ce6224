# Run by the install rules (cmake -P): one program (or a module p03 loads) as the package ships it,
# stripped, or its debug information where the debug package puts it, under the program's build
# id, where gdb and libbacktrace look for it.
#
#   -DPART=program|debug -DPROGRAM=<built program> -DDESTINATION=<install prefix, DESTDIR included>
#   -DFOLDER=<its folder under the prefix> -DWORK=<scratch folder>
#   -DOBJCOPY=... -DREADELF=... -DNM=... -DXZ=...   the tools
#   -DFUNCTION_NAMES=ON   (program only) keep the names of the program's functions in it
#   -DMODULE=ON           (program only) a shared object: stripped as Debian strips libraries, and
#                         not executable
#
# FUNCTION_NAMES writes the functions' symbol table, xz-compressed, into a .gnu_debugdata section
# (the "MiniDebugInfo" layout that libbacktrace and gdb read): the crash reporter then names every
# function of a stack even without the debug package, and the program still counts as stripped.

foreach(variable IN ITEMS PART PROGRAM DESTINATION FOLDER OBJCOPY READELF NM XZ WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "split_debug.cmake: ${variable} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    file(REMOVE_RECURSE "${WORK}")
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "split_debug.cmake: ${command}: ${error}")
  endif()
endfunction()

get_filename_component(name "${PROGRAM}" NAME)
# A folder of this run's own: two packings of one build may run at once (./run package, test_install).
string(RANDOM LENGTH 8 run_id)
set(WORK "${WORK}/${name}-${run_id}")
file(MAKE_DIRECTORY "${WORK}")

if(PART STREQUAL "debug")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${READELF} --notes "${PROGRAM}" OUTPUT_VARIABLE notes)
  if(NOT notes MATCHES "Build ID: ([0-9a-f]+)")
    message(FATAL_ERROR "split_debug.cmake: ${PROGRAM} has no build id (linked without --build-id?)")
  endif()
  set(id ${CMAKE_MATCH_1})
  string(SUBSTRING "${id}" 0 2 head)
  string(SUBSTRING "${id}" 2 -1 tail)
  set(target "${DESTINATION}/lib/debug/.build-id/${head}/${tail}.debug")
  get_filename_component(folder "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  # Compressed, as Debian's own debug packages are; gdb and libbacktrace read zlib sections.
  run(${OBJCOPY} --only-keep-debug --compress-debug-sections=zlib "${PROGRAM}" "${target}")
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
elseif(PART STREQUAL "program")
  set(target "${DESTINATION}/${FOLDER}/${name}")
  file(MAKE_DIRECTORY "${DESTINATION}/${FOLDER}")
  if(MODULE)
    set(strip --strip-unneeded)
    set(mode)
  else()
    set(strip --strip-all)
    set(mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  run(${OBJCOPY} ${strip} --remove-section=.comment "${PROGRAM}" "${target}")
  if(FUNCTION_NAMES)
    # The functions that the dynamic symbol table does not already name.
    execute_process(COMMAND ${NM} --format=posix --defined-only "${PROGRAM}" OUTPUT_VARIABLE all)
    execute_process(COMMAND ${NM} --format=posix --defined-only --dynamic "${PROGRAM}" OUTPUT_VARIABLE dynamic)
    string(REGEX MATCHALL "[^\n]+ [TtWw] [^\n]*" functions "${all}")
    string(REGEX MATCHALL "[^\n]+ [A-Za-z] [^\n]*" exported "${dynamic}")
    list(TRANSFORM functions REPLACE " [TtWw] .*" "")
    list(TRANSFORM exported REPLACE " [A-Za-z] .*" "")
    list(REMOVE_DUPLICATES functions)
    list(REMOVE_ITEM functions ${exported})
    list(JOIN functions "\n" kept)
    file(WRITE ${WORK}/${name}.functions "${kept}\n")
    run(${OBJCOPY} --only-keep-debug "${PROGRAM}" ${WORK}/${name}.full)
    run(${OBJCOPY} --strip-all --remove-section=.comment --remove-section=.gdb_index
        --keep-symbols=${WORK}/${name}.functions ${WORK}/${name}.full ${WORK}/${name}.symbols)
    file(REMOVE ${WORK}/${name}.symbols.xz)
    run(${XZ} --keep ${WORK}/${name}.symbols)
    run(${OBJCOPY} --add-section .gnu_debugdata=${WORK}/${name}.symbols.xz "${target}")
  endif()
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ ${mode})
else()
  message(FATAL_ERROR "split_debug.cmake: PART is program or debug, not '${PART}'")
endif()
file(REMOVE_RECURSE "${WORK}")
