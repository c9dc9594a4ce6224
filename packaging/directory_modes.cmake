# Run by CPack between staging the install and packing it: every directory of the package gets
# mode 755. CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS alone is not enough, since mkdir applies
# the umask of whoever packs (with umask 077 the package would make /usr/share/icons/hicolor/...
# readable by root only).
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
