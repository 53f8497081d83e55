# Run by cpack (CPACK_POST_BUILD_SCRIPTS) on the .deb it has just made, before it copies it out.
# CPack gives the ar members of a .deb (debian-binary, control.tar.*, data.tar.*) the modes of the
# files it wrote for them, so the umask of the cpack run showed in the package's bytes; dpkg-deb
# writes 100644 for each, and so does this script, in place (the field has a fixed width).
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  file(READ "${deb}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${deb} is not an ar archive")
  endif()
  set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/tocata-ar-mode")
  file(WRITE "${mode_file}" "100644  ")
  file(SIZE "${deb}" total)
  set(offset 8)
  while(offset LESS total)
    # A member's header: name 16, date 12, owner 6, group 6, mode 8, size 10, "`\n" 2.
    file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
    endif()
    if(NOT mode STREQUAL "100644  ")
      math(EXPR mode_offset "${offset} + 40")
      execute_process(COMMAND dd "of=${deb}" bs=1 seek=${mode_offset} conv=notrunc status=none
        INPUT_FILE "${mode_file}" RESULT_VARIABLE dd_result ERROR_VARIABLE dd_error)
      if(NOT dd_result EQUAL 0)
        message(FATAL_ERROR "Could not set the mode of an ar member of ${deb}: ${dd_error}")
      endif()
    endif()
    # Members start on even offsets.
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
  file(REMOVE "${mode_file}")
endforeach()
