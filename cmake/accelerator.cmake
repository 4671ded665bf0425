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

function(tarvo_embed_accelerator target)
  target_link_libraries(${target} PRIVATE tarvo_accelerator_embedded)
  add_dependencies(${target} tarvo_accelerator)
endfunction()
