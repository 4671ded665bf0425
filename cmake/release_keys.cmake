# The public keys a program trusts for signed releases: up to two minisign
# public key files (two slots, so that a key can be rotated), carried as
# resources 301 and 302 of type "ReleaseKey" where the engine looks for them:
# on Windows compiled from a generated resource script, elsewhere blobs found
# by platform::LoadEmbeddedResource.
#
#   TARVO_RELEASE_KEYS  the product's key files (a list; empty by default:
#                       development and test builds trust no key, take
#                       unsigned releases and say so in the log)
#   tarvo_embed_release_keys(<target> [key files...])

set(TARVO_RELEASE_KEYS "" CACHE STRING "minisign public key files (up to two) the programs trust for releases")

function(tarvo_embed_release_keys target)
  set(_keys ${ARGN})
  list(LENGTH _keys _count)
  if(_count EQUAL 0)
    return()
  endif()
  if(_count GREATER 2)
    message(FATAL_ERROR "${target}: at most two release keys (two slots), got ${_count}")
  endif()
  set(_id 301)
  set(_script "")
  set(_files "")
  foreach(_key IN LISTS _keys)
    get_filename_component(_key "${_key}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
    if(NOT EXISTS "${_key}")
      message(FATAL_ERROR "${target}: release key file not found: ${_key}")
    endif()
    list(APPEND _files "${_key}")
    if(WIN32)
      string(APPEND _script "${_id} ReleaseKey \"${_key}\"\n")
    else()
      tarvo_blob_library(${target}_release_key_${_id} ${_id} "${_key}" ReleaseKey)
      target_link_libraries(${target} PRIVATE ${target}_release_key_${_id})
    endif()
    math(EXPR _id "${_id} + 1")
  endforeach()
  if(WIN32)
    set(_rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_release_keys.rc")
    file(GENERATE OUTPUT "${_rc}" CONTENT "// Generated: the release keys of ${target}.\n${_script}")
    target_sources(${target} PRIVATE "${_rc}")
    set_source_files_properties("${_rc}" PROPERTIES OBJECT_DEPENDS "${_files}")
  endif()
endfunction()
