# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once it has installed the tree into its staging folder
# and before it packs the folder; cmake/Packaging.cmake hands it the CPACK_TOCATA_* values.
#  - SOURCE_DATE_EPOCH, when the caller has not set it, becomes the date of the checkout's last
#    commit: CPack dates every archive member and the ar members with it, so two packages of one
#    commit are the same bytes.
#  - Folders and files get fixed modes.
#  - The ELF files lose their symbols and their .comment and .note sections, as with dh_strip.
#  - Depends: the fixed dependencies, then what dpkg-shlibdeps finds in the ELF files. CPack's own
#    dpkg-shlibdeps run is off because with it CPack also writes postinst and postrm scripts that
#    run ldconfig for any shared object below /usr/lib, and the package's only one is a private
#    library loaded by path from /usr/lib/tocata-installer, which ldconfig never looks at.

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_TOCATA_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result ERROR_VARIABLE git_error)
  if(git_result EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  else()
    # A source without its git history (an unpacked archive): the package is still made, dated
    # with the time it is made; the message says how to pin it.
    message(WARNING "No commit date in ${CPACK_TOCATA_SOURCE_DIR} (${git_error}): the package's "
      "files are dated now; set SOURCE_DATE_EPOCH for a reproducible package")
  endif()
endif()

set(stage "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${stage}/*")
list(SORT staged)
set(elf_files "")
set(rwxr_xr_x OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(rw_r_r OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(path IN LISTS staged)
  if(IS_SYMLINK "${path}")
    continue()
  endif()
  # Modes as dh_fixperms leaves them: folders and programs rwxr-xr-x, other files rw-r--r--, so
  # the umask of whoever builds (folders made by install code, copies) shows nowhere.
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" PERMISSIONS ${rwxr_xr_x})
    continue()
  endif()
  file(READ "${path}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND elf_files "${path}")
  endif()
  execute_process(COMMAND test -x "${path}" RESULT_VARIABLE not_executable)
  if(not_executable EQUAL 0)
    file(CHMOD "${path}" PERMISSIONS ${rwxr_xr_x})
  else()
    file(CHMOD "${path}" PERMISSIONS ${rw_r_r})
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "No ELF file in the staging folder ${stage}")
endif()

foreach(path IN LISTS elf_files)
  execute_process(COMMAND "${CPACK_TOCATA_STRIP}" --remove-section=.comment --remove-section=.note "${path}"
    RESULT_VARIABLE strip_result ERROR_VARIABLE strip_error)
  if(NOT strip_result EQUAL 0)
    message(FATAL_ERROR "${CPACK_TOCATA_STRIP} failed on ${path}: ${strip_error}")
  endif()
endforeach()

if(NOT CPACK_TOCATA_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps was not found when the tree was configured (Debian's dpkg-dev)")
endif()
# dpkg-shlibdeps wants a debian/control in its working folder; an empty one outside the staging
# folder keeps it out of the package.
set(shlibdeps_dir "${CPACK_TOPLEVEL_DIRECTORY}/tocata-shlibdeps")
file(REMOVE_RECURSE "${shlibdeps_dir}")
file(WRITE "${shlibdeps_dir}/debian/control" "")
execute_process(COMMAND "${CPACK_TOCATA_SHLIBDEPS}" -O ${elf_files}
  WORKING_DIRECTORY "${shlibdeps_dir}"
  OUTPUT_VARIABLE shlibdeps_output OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE shlibdeps_result ERROR_VARIABLE shlibdeps_error)
file(REMOVE_RECURSE "${shlibdeps_dir}")
if(NOT shlibdeps_result EQUAL 0 OR NOT shlibdeps_output MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${shlibdeps_result}): ${shlibdeps_error}${shlibdeps_output}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_TOCATA_FIXED_DEPENDS}, ${CMAKE_MATCH_1}")
