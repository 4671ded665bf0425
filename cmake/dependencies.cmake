# Third-party libraries as imported targets, the same names on both platforms:
#   tarvo::curl, tarvo::tinyxml2, tarvo::zlib, tarvo::sodium, tarvo::xxhash, tarvo::gtest (with main), tarvo::httplib (tests only),
#   and tarvo::sha256 (the system's SHA-256: BCrypt on Windows, libcrypto elsewhere).
if(WIN32)
  # Built by scripts/deps-windows.sh into a prefix outside the source tree.
  if(NOT TARVO_MINGW_PREFIX)
    message(FATAL_ERROR "TARVO_MINGW_PREFIX is not set; run scripts/deps-windows.sh")
  endif()
  set(_p "${TARVO_MINGW_PREFIX}")
  file(STRINGS "${_p}/lib/curl-static-libs.txt" _curl_libs)
  string(REPLACE " " ";" _curl_libs "${_curl_libs}")
  set(_curl_link)
  foreach(_l IN LISTS _curl_libs)
    string(REGEX REPLACE "^-l" "" _l "${_l}")
    if(_l AND NOT _l STREQUAL "curl" AND NOT _l STREQUAL "z")
      list(APPEND _curl_link "${_l}")
    endif()
  endforeach()

  add_library(tarvo::zlib STATIC IMPORTED GLOBAL)
  set_target_properties(tarvo::zlib PROPERTIES IMPORTED_LOCATION "/usr/x86_64-w64-mingw32/lib/libz.a")

  add_library(tarvo::curl STATIC IMPORTED GLOBAL)
  set_target_properties(tarvo::curl PROPERTIES
    IMPORTED_LOCATION "${_p}/lib/libcurl.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_p}/include"
    INTERFACE_COMPILE_DEFINITIONS "CURL_STATICLIB"
    INTERFACE_LINK_LIBRARIES "tarvo::zlib;${_curl_link}")

  add_library(tarvo::tinyxml2 STATIC IMPORTED GLOBAL)
  set_target_properties(tarvo::tinyxml2 PROPERTIES
    IMPORTED_LOCATION "${_p}/lib/libtinyxml2.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_p}/include")

  add_library(tarvo::sodium STATIC IMPORTED GLOBAL)
  set_target_properties(tarvo::sodium PROPERTIES
    IMPORTED_LOCATION "${_p}/lib/libsodium.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_p}/include"
    INTERFACE_COMPILE_DEFINITIONS "SODIUM_STATIC"
    INTERFACE_LINK_LIBRARIES "advapi32")

  add_library(tarvo::xxhash STATIC IMPORTED GLOBAL)
  set_target_properties(tarvo::xxhash PROPERTIES
    IMPORTED_LOCATION "${_p}/lib/libxxhash.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_p}/include")

  add_library(tarvo::sha256 INTERFACE IMPORTED GLOBAL)
  set_target_properties(tarvo::sha256 PROPERTIES INTERFACE_LINK_LIBRARIES "bcrypt")

  add_library(tarvo_gtest_core STATIC IMPORTED GLOBAL)
  set_target_properties(tarvo_gtest_core PROPERTIES
    IMPORTED_LOCATION "${_p}/lib/libgtest.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_p}/include")
  add_library(tarvo::gtest STATIC IMPORTED GLOBAL)
  set_target_properties(tarvo::gtest PROPERTIES
    IMPORTED_LOCATION "${_p}/lib/libgtest_main.a"
    INTERFACE_LINK_LIBRARIES "tarvo_gtest_core")

  add_library(tarvo::httplib INTERFACE IMPORTED GLOBAL)
  set_target_properties(tarvo::httplib PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_p}/include"
    INTERFACE_COMPILE_DEFINITIONS "_WIN32_WINNT=0x0A00"
    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32")
else()
  find_package(CURL REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  find_library(TINYXML2_LIBRARY tinyxml2 REQUIRED)
  find_path(TINYXML2_INCLUDE_DIR tinyxml2.h REQUIRED)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)

  add_library(tarvo::zlib ALIAS ZLIB::ZLIB)
  add_library(tarvo::curl ALIAS CURL::libcurl)
  add_library(tarvo::tinyxml2 UNKNOWN IMPORTED GLOBAL)
  set_target_properties(tarvo::tinyxml2 PROPERTIES
    IMPORTED_LOCATION "${TINYXML2_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${TINYXML2_INCLUDE_DIR}")
  add_library(tarvo::gtest INTERFACE IMPORTED GLOBAL)
  set_target_properties(tarvo::gtest PROPERTIES INTERFACE_LINK_LIBRARIES "GTest::gtest_main;Threads::Threads")
  # Debian's httplib.h only declares; the code is in libcpp-httplib, and the
  # header's types must be compiled with the switches it was built with
  # (its pkg-config flags). OpenSSL's crypto also makes the tests' certificates.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(OpenSSL REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  add_library(tarvo::sodium ALIAS PkgConfig::SODIUM)
  find_library(XXHASH_LIBRARY xxhash REQUIRED)
  find_path(XXHASH_INCLUDE_DIR xxhash.h REQUIRED)
  add_library(tarvo::xxhash UNKNOWN IMPORTED GLOBAL)
  set_target_properties(tarvo::xxhash PROPERTIES
    IMPORTED_LOCATION "${XXHASH_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${XXHASH_INCLUDE_DIR}")
  add_library(tarvo::sha256 ALIAS OpenSSL::Crypto)
  add_library(tarvo::httplib INTERFACE IMPORTED GLOBAL)
  set_target_properties(tarvo::httplib PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${HTTPLIB_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "PkgConfig::CPP_HTTPLIB;OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads")
endif()

# Test executables: one per area. Each writes a JUnit-style XML report that the
# summary of `make test` counts, so the totals are test cases, not executables.
function(tarvo_add_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tarvo::gtest)
  tarvo_utf8_code_page(${name})
  # Relative to the test's folder: gtest under Wine takes a path without a
  # drive letter as relative.
  file(RELATIVE_PATH _report "${CMAKE_CURRENT_BINARY_DIR}" "${CMAKE_BINARY_DIR}/test-results/${name}.xml")
  # Under Wine a test program takes up to two minutes; a hang should not cost
  # a quarter of an hour before the windows test preset repeats it once.
  # There a failed case is first run once more on its own (scripts/gtest-run.sh),
  # so a case that fails once costs seconds; the preset's repeat of the
  # whole program is left for a run that crashed or hung.
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND "${PROJECT_SOURCE_DIR}/scripts/gtest-run.sh" ${_report}
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    set(_timeout 300)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${_report})
    set(_timeout 900)
  endif()
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" TIMEOUT ${_timeout})
endfunction()
