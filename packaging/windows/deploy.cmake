# Lays out the Windows folder: the programs (and p03's modules, beside it), the Qt plugins they load, every DLL they or the
# plugins import that is not Windows' own (found by reading their import tables, and theirs in
# turn), Qt's translations and the licences.
#   cmake -DFOLDER=... -DPROGRAMS=a.exe;b.exe -DPLUGINS=platforms/qwindows.dll;... -DPLUGIN_DIR=...
#         -DSEARCH=dir;dir -DOBJDUMP=... -DFILES=file;file -DLICENCES=dir;file -P deploy.cmake
cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")

set(pending)
foreach(program IN LISTS PROGRAMS)
  file(COPY "${program}" DESTINATION "${FOLDER}")
  list(APPEND pending "${program}")
endforeach()
foreach(plugin IN LISTS PLUGINS)
  get_filename_component(kind "${plugin}" DIRECTORY)
  file(COPY "${PLUGIN_DIR}/${plugin}" DESTINATION "${FOLDER}/plugins/${kind}")
  list(APPEND pending "${PLUGIN_DIR}/${plugin}")
endforeach()

# What a module imports, by name; names Windows itself provides are not found in SEARCH and stay out.
set(copied)
while(pending)
  list(POP_FRONT pending module)
  execute_process(COMMAND "${OBJDUMP}" -p "${module}" OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  foreach(line IN LISTS imports)
    string(REGEX REPLACE "DLL Name: " "" dll "${line}")
    string(TOLOWER "${dll}" key)
    if(key IN_LIST copied)
      continue()
    endif()
    list(APPEND copied "${key}")
    set(found "")
    foreach(dir IN LISTS SEARCH)
      if(EXISTS "${dir}/${dll}")
        set(found "${dir}/${dll}")
        break()
      endif()
    endforeach()
    if(found)
      file(COPY "${found}" DESTINATION "${FOLDER}")
      list(APPEND pending "${found}")
    endif()
  endforeach()
endwhile()

# The DWARF debug information goes, but for the programs that name source lines in their crash
# reports (KEEP_DEBUG); the symbol tables stay, so that frames in every module still have names.
file(GLOB modules "${FOLDER}/*.exe" "${FOLDER}/*.dll" "${FOLDER}/plugins/*/*.dll")
foreach(module IN LISTS modules)
  get_filename_component(name "${module}" NAME)
  if(NOT name IN_LIST KEEP_DEBUG)
    execute_process(COMMAND "${STRIP}" --strip-debug "${module}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

foreach(file IN LISTS FILES)
  file(COPY "${file}" DESTINATION "${FOLDER}")
endforeach()
if(TRANSLATIONS)
  file(COPY ${TRANSLATIONS} DESTINATION "${FOLDER}/translations")
endif()
file(MAKE_DIRECTORY "${FOLDER}/licences")
foreach(licence IN LISTS LICENCES)
  if(IS_DIRECTORY "${licence}")
    file(GLOB texts "${licence}/*")
    # GoogleTest is built for the tests only and does not ship.
    list(FILTER texts EXCLUDE REGEX "googletest")
    file(COPY ${texts} DESTINATION "${FOLDER}/licences")
  else()
    # name=path: a licence file named for what it covers
    string(REGEX MATCH "^([^=]+)=(.+)$" pair "${licence}")
    configure_file("${CMAKE_MATCH_2}" "${FOLDER}/licences/${CMAKE_MATCH_1}.txt" COPYONLY)
  endif()
endforeach()
