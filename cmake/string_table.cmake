# The program's string table (res/strings.inc) as a Windows resource of its
# own (res/string_table.rc), for programs without the window program's
# resource script. C++ compiles the same source in (src/settings/res_strings.cpp),
# so a program without the resource, and every POSIX program, still has the
# texts.
#
#   tarvo_string_table(<target>)
#
# Links the resource into a Windows program; elsewhere it does nothing.

if(WIN32)
  enable_language(RC)
  add_library(tarvo_string_table OBJECT "${PROJECT_SOURCE_DIR}/res/string_table.rc")
  target_include_directories(tarvo_string_table PRIVATE "${PROJECT_SOURCE_DIR}/res")
  set_source_files_properties("${PROJECT_SOURCE_DIR}/res/string_table.rc" PROPERTIES
    OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/res/strings.inc")
endif()

function(tarvo_string_table target)
  if(WIN32)
    target_link_libraries(${target} PRIVATE tarvo_string_table)
  endif()
endfunction()
