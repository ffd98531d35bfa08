# The uninstaller that an install from the build leaves beside what it installed,
# PREFIX/share/rndqvr/uninstall: it removes every file the install put in place and the
# folders it made that are then empty, with no build tree. Run twice by the install, as
# its first and its last step (RNDQVR_UNINSTALLER_STEP begin or end); RNDQVR_BUILD_DIR is
# the build tree. A staged install (DESTDIR, as a package is built) gets none: the package
# manager removes a package's files.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(rndqvr_uninstaller "${CMAKE_INSTALL_PREFIX}/share/rndqvr/uninstall")

if(RNDQVR_UNINSTALLER_STEP STREQUAL "begin")
  # The folders the install writes into, as its scripts name them; of these and of the
  # folders above them, below the prefix, those missing now are the install's own.
  set(RNDQVR_MADE_FOLDERS "")
  file(GLOB_RECURSE scripts "${RNDQVR_BUILD_DIR}/cmake_install.cmake")
  set(destinations "share/rndqvr")
  foreach(script ${scripts})
    file(STRINGS "${script}" lines REGEX "DESTINATION \"\\\${CMAKE_INSTALL_PREFIX}/[^\"]*\"")
    foreach(line ${lines})
      string(REGEX MATCH "DESTINATION \"\\\${CMAKE_INSTALL_PREFIX}/([^\"]*)\"" found "${line}")
      list(APPEND destinations "${CMAKE_MATCH_1}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES destinations)
  foreach(destination ${destinations})
    set(folder "${CMAKE_INSTALL_PREFIX}/${destination}")
    while(NOT folder STREQUAL CMAKE_INSTALL_PREFIX AND NOT folder STREQUAL "/" AND folder)
      if(NOT IS_DIRECTORY "${folder}")
        list(APPEND RNDQVR_MADE_FOLDERS "${folder}")
      endif()
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  # An install over an earlier one keeps what that one made and put in place: those folders
  # exist by now, and a file it installed may be one this install has no more.
  set(RNDQVR_EARLIER_FILES "")
  if(EXISTS "${rndqvr_uninstaller}")
    file(STRINGS "${rndqvr_uninstaller}" earlier)
    set(part "")
    foreach(line IN LISTS earlier)
      if(line MATCHES "^done <<'(INSTALLED_FILES|MADE_FOLDERS)'$")
        set(part "${CMAKE_MATCH_1}")
      elseif(line STREQUAL part)
        set(part "")
      elseif(part STREQUAL "INSTALLED_FILES")
        list(APPEND RNDQVR_EARLIER_FILES "${line}")
      elseif(part STREQUAL "MADE_FOLDERS")
        list(APPEND RNDQVR_MADE_FOLDERS "${line}")
      endif()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES RNDQVR_MADE_FOLDERS)
  return()
endif()

# The last step: the files installed, the uninstaller among them, and the folders made.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${rndqvr_uninstaller}")
set(files ${CMAKE_INSTALL_MANIFEST_FILES} ${RNDQVR_EARLIER_FILES})
list(REMOVE_DUPLICATES files)
# Deepest first, so that a folder is empty once the folders in it are gone.
set(folders ${RNDQVR_MADE_FOLDERS})
list(SORT folders ORDER DESCENDING)
string(REPLACE ";" "\n" file_lines "${files}")
# Each line must name one path under the prefix: a name with a line break (or a ';', which
# splits a CMake list) would be read as two, the second of them anywhere.
foreach(path ${files} ${folders})
  string(FIND "${path}" "${CMAKE_INSTALL_PREFIX}/" at)
  if(NOT at EQUAL 0 OR path MATCHES "\n")
    message(WARNING "No uninstaller: an installed name is not one path under ${CMAKE_INSTALL_PREFIX}")
    return()
  endif()
endforeach()
string(REPLACE ";" "\n" folder_lines "${folders}")
string(CONFIGURE [=[#!/bin/sh
# Removes what `cmake --install` put under @CMAKE_INSTALL_PREFIX@ for rndqvr, and the
# folders that the install made, once they are empty. It was written by that install.
#   sh @rndqvr_uninstaller@
status=0
while IFS= read -r file; do
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file" || status=1
  fi
done <<'INSTALLED_FILES'
@file_lines@
INSTALLED_FILES
while IFS= read -r folder; do
  if [ -d "$folder" ]; then rmdir -- "$folder" 2>/dev/null || true; fi
done <<'MADE_FOLDERS'
@folder_lines@
MADE_FOLDERS
exit "$status"
]=] script @ONLY)
file(WRITE "${rndqvr_uninstaller}" "${script}")
file(CHMOD "${rndqvr_uninstaller}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
message(STATUS "Installing: ${rndqvr_uninstaller}")
