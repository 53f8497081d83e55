# Warnings for our own targets only; third-party headers come in as system includes.
add_library(tocata_warnings INTERFACE)
target_compile_options(tocata_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wconversion -Wsign-conversion -Wformat=2
  -Wimplicit-fallthrough -Wno-missing-field-initializers)
# Clang checks the lock annotations of platform/thread_annotations.h: a guarded field touched
# without its lock, or a lock taken twice, fails the build.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(tocata_warnings INTERFACE -Wthread-safety -Werror=thread-safety)
endif()

# tocata_library(NAME [SOURCES extra...] [DEPS ...] [EXCLUDE file.cpp...]): one static library
# per subsystem folder, made of every .cpp file in the folder but those excluded, plus any extra
# (generated) sources.
function(tocata_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;EXCLUDE" ${ARGN})
  file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM folder_sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  # The Windows build: a file in the folder's windows/ takes the place of the same-named file
  # beside it, and a windows/ file with no such partner is added.
  if(WIN32)
    file(GLOB windows_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp)
    foreach(windows_source ${windows_sources})
      get_filename_component(file_name ${windows_source} NAME)
      list(REMOVE_ITEM folder_sources ${CMAKE_CURRENT_SOURCE_DIR}/${file_name})
    endforeach()
    list(APPEND folder_sources ${windows_sources})
  endif()
  if(NOT folder_sources AND NOT ARG_SOURCES)
    # A folder of headers only, so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/source)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${folder_sources} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/source)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE tocata_warnings)
endfunction()
