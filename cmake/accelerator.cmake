# Carrying the stand-in accelerator library (programs/accelerator) inside a
# program as resource 210 of type "Program", where the engine looks for it:
# on Windows a resource compiled from res/accelerator.rc, elsewhere a blob
# linked into the program and found by platform::LoadEmbeddedResource.
#
#   tarvo_embed_accelerator(<target>)
#
# Every program or test executable that runs the download engine should carry
# it; without it, every transfer goes straight to the download server.

if(WIN32)
  enable_language(RC)
endif()

set(TARVO_ACCELERATOR_RESOURCE 210)

# The object library <name> that carries <file> as resource <id> of type
# "Program" (or the type given after the file) on POSIX (a blob; Windows
# programs use a resource script).
function(tarvo_blob_library name id file)
  set(BLOB_TYPE "Program")
  if(ARGC GREATER 3)
    set(BLOB_TYPE "${ARGV3}")
  endif()
  if(file MATCHES "[\"\\\\]")
    message(FATAL_ERROR "The build folder's path must not contain quotes or backslashes: ${file}")
  endif()
  set(BLOB_NAME "${name}_blob")
  set(BLOB_ID ${id})
  set(BLOB_FILE "${file}")
  set(_source "${CMAKE_CURRENT_BINARY_DIR}/${name}_blob.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/embedded_blob.cpp.in" "${_source}" @ONLY)
  add_library(${name} OBJECT "${_source}")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  set_source_files_properties("${_source}" PROPERTIES OBJECT_DEPENDS "${file}")
endfunction()

function(tarvo_embed_accelerator target)
  target_link_libraries(${target} PRIVATE tarvo_accelerator_embedded)
  add_dependencies(${target} tarvo_accelerator)
endfunction()

# The updater program (programs/updater-agent) as resource 132, for the
# programs that run the updater bridge.
function(tarvo_embed_updater target)
  target_link_libraries(${target} PRIVATE tarvo_updater_embedded)
  add_dependencies(${target} tarvo-updater-agent)
endfunction()
