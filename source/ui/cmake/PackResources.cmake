# tocata_pack_resources(TARGET FOLDER PREFIX): packs every file under FOLDER into TARGET as GLib
# resources under PREFIX ("<PREFIX>/<path relative to FOLDER>"). The file list is globbed at
# configure time with CONFIGURE_DEPENDS, so a new picture needs no CMake edit, and the resource
# compiler's C source is linked into TARGET. A static library also tells every program linking
# it to keep the resources, which register themselves when the program starts.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
pkg_check_modules(TOCATA_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)

function(tocata_pack_resources target folder prefix)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/*)
  list(SORT files)
  string(MAKE_C_IDENTIFIER "${target}_resources" cname)
  set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${prefix}\">\n")
  set(inputs "")
  foreach(file IN LISTS files)
    string(REPLACE "&" "&amp;" escaped "${file}")
    string(REPLACE "<" "&lt;" escaped "${escaped}")
    string(REPLACE ">" "&gt;" escaped "${escaped}")
    string(APPEND xml "    <file>${escaped}</file>\n")
    list(APPEND inputs ${folder}/${file})
  endforeach()
  string(APPEND xml "  </gresource>\n</gresources>\n")

  # Rewritten only when the list changed, so an unchanged list does not repack.
  set(xml_file ${CMAKE_CURRENT_BINARY_DIR}/${cname}.gresource.xml)
  file(WRITE ${xml_file}.new "${xml}")
  configure_file(${xml_file}.new ${xml_file} COPYONLY)

  set(c_file ${CMAKE_CURRENT_BINARY_DIR}/${cname}.c)
  add_custom_command(OUTPUT ${c_file}
    COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${folder} --generate-source --c-name=${cname}
            --target=${c_file} ${xml_file}
    DEPENDS ${xml_file} ${inputs}
    COMMENT "Packing ${folder} under ${prefix}"
    VERBATIM)
  # Compiled on its own, without the C++ warning set of the target.
  add_library(${cname} OBJECT ${c_file})
  target_link_libraries(${cname} PRIVATE PkgConfig::TOCATA_GIO)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${cname}>)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    target_link_options(${target} INTERFACE "LINKER:--undefined=${cname}_get_resource")
  endif()
endfunction()
