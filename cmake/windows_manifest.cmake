# UTF-8 as the active code page of a Windows program: its application
# manifest (res/utf8_code_page.manifest, resource type 24, id 1) declares it,
# so the narrow ("A") system functions take UTF-8 whatever the system locale
# (Windows 10 1903 and later; Wine honours it).
#
#   tarvo_utf8_code_page(<target>)
#
# Every executable built for Windows should call it (tarvo_add_test does);
# elsewhere it does nothing. A program with manifests of its own puts the
# same activeCodePage element into them instead.

if(WIN32)
  enable_language(RC)
  add_library(tarvo_utf8_manifest OBJECT "${PROJECT_SOURCE_DIR}/res/utf8_code_page.rc")
  target_include_directories(tarvo_utf8_manifest PRIVATE "${PROJECT_SOURCE_DIR}/res")
  set_source_files_properties("${PROJECT_SOURCE_DIR}/res/utf8_code_page.rc" PROPERTIES
    OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/res/utf8_code_page.manifest")
endif()

function(tarvo_utf8_code_page target)
  if(WIN32)
    target_link_libraries(${target} PRIVATE tarvo_utf8_manifest)
  endif()
endfunction()
