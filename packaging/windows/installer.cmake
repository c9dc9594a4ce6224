# Makes the NSIS installer of the Windows folder: the files to install and to remove are listed
# one by one from the folder as it is, so that the uninstaller removes exactly what was installed
# and nothing a user put beside it.
#   cmake -DFOLDER=... -DMAKENSIS=... -DSCRIPT=p03tools.nsi -DVERSION=... -DOUTPUT=... -DWORK=... -P installer.cmake
cmake_minimum_required(VERSION 3.22)
if(NOT MAKENSIS)
  message(FATAL_ERROR "makensis (Debian's nsis) is missing")
endif()

file(GLOB_RECURSE files RELATIVE "${FOLDER}" "${FOLDER}/*")
list(SORT files)
set(install "")
set(remove "")
set(folders "")
foreach(file IN LISTS files)
  get_filename_component(dir "${file}" DIRECTORY)
  string(REPLACE "/" "\\" native "${file}")
  string(REPLACE "/" "\\" native_dir "${dir}")
  string(APPEND install "  SetOutPath \"$INSTDIR\\${native_dir}\"\n  File \"${FOLDER}/${file}\"\n")
  string(APPEND remove "  Delete \"$INSTDIR\\${native}\"\n")
  while(dir AND NOT dir IN_LIST folders)
    list(APPEND folders "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
# Deepest folders first, so that each is empty when its turn comes.
list(SORT folders ORDER DESCENDING)
foreach(dir IN LISTS folders)
  string(REPLACE "/" "\\" native_dir "${dir}")
  string(APPEND remove "  RMDir \"$INSTDIR\\${native_dir}\"\n")
endforeach()
file(WRITE "${WORK}/install_files.nsh" "${install}")
file(WRITE "${WORK}/remove_files.nsh" "${remove}")

execute_process(COMMAND "${MAKENSIS}" -V2 -DVERSION=${VERSION} "-DOUTFILE=${OUTPUT}" "-DFILES=${WORK}"
                        "-DFOLDER=${FOLDER}" "-DICON=${ICON}" "${SCRIPT}"
                COMMAND_ERROR_IS_FATAL ANY)
