# The heavy headers (JSON, fmt, the standard library) are precompiled once, by velmoria_pch, and
# every target reuses that one file: a precompiled header per target costs ~130 MB of disk each
# in the sanitizer build.
if(VELMORIA_SHARED_LIBS)
  set(VELMORIA_LIBRARY_KIND SHARED)
else()
  set(VELMORIA_LIBRARY_KIND STATIC)
endif()

function(velmoria_define_pch)
  set(source ${PROJECT_BINARY_DIR}/velmoria_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the shared precompiled header.\n")
  add_library(velmoria_pch OBJECT ${source})
  target_link_libraries(velmoria_pch PUBLIC nlohmann_json::nlohmann_json fmt::fmt)
  target_precompile_headers(velmoria_pch PRIVATE ${PROJECT_SOURCE_DIR}/src/core/pch.h)
endfunction()

# velmoria_use_pch(<target>): compile <target> with the shared precompiled header.
function(velmoria_use_pch name)
  target_precompile_headers(${name} REUSE_FROM velmoria_pch)
  # The header's own dependencies define macros it reads (FMT_SHARED); the user must see the same.
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
endfunction()

# velmoria_library(<name> SOURCES <files...> DEPS <targets...>)
# One library per subsystem folder (static, or shared under VELMORIA_SHARED_LIBS), built with the
# shared precompiled header.
function(velmoria_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} ${VELMORIA_LIBRARY_KIND} ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES VELMORIA_LIBRARY TRUE VELMORIA_DEPS "${ARG_DEPS}")
  velmoria_use_pch(${name})
endfunction()

# velmoria_static_twin(<library>): <library>_static, the same sources and settings built as a
# static library over the static twins of its own libraries. Read at generate time, so settings
# added to <library> after this call still reach the twin.
function(velmoria_static_twin name)
  if(TARGET ${name}_static)
    return()
  endif()
  get_target_property(folder ${name} SOURCE_DIR)
  get_target_property(listed ${name} SOURCES)
  set(sources "")
  foreach(source IN LISTS listed)
    if(IS_ABSOLUTE "${source}" OR source MATCHES "^\\$<")
      list(APPEND sources "${source}")
    else()
      list(APPEND sources "${folder}/${source}")
    endif()
  endforeach()
  add_library(${name}_static STATIC ${sources})
  target_compile_definitions(${name}_static PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  target_compile_options(${name}_static PRIVATE $<TARGET_PROPERTY:${name},COMPILE_OPTIONS>)
  target_include_directories(${name}_static
    PRIVATE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>
    INTERFACE $<TARGET_PROPERTY:${name},INTERFACE_INCLUDE_DIRECTORIES>)
  get_target_property(deps ${name} VELMORIA_DEPS)
  foreach(dep IN LISTS deps)
    set(own_library FALSE)
    if(TARGET ${dep})
      get_target_property(own_library ${dep} VELMORIA_LIBRARY)
    endif()
    if(own_library)
      velmoria_static_twin(${dep})
      target_link_libraries(${name}_static PUBLIC ${dep}_static)
    else()
      target_link_libraries(${name}_static PUBLIC ${dep})
    endif()
  endforeach()
  velmoria_use_pch(${name}_static)
endfunction()

# velmoria_link_self_contained(<executable> <libraries...>): for programs that run where the build
# tree is out of sight (inside the jail, or copied away): with shared subsystem libraries they link
# static twins instead, so they carry all of our code themselves.
function(velmoria_link_self_contained target)
  foreach(library IN LISTS ARGN)
    if(VELMORIA_SHARED_LIBS)
      velmoria_static_twin(${library})
      target_link_libraries(${target} PRIVATE ${library}_static)
    else()
      target_link_libraries(${target} PRIVATE ${library})
    endif()
  endforeach()
endfunction()

# velmoria_test(<name> SOURCES <files...> DEPS <targets...> [LABELS <labels...>] [NO_DISCOVERY])
# One GoogleTest executable per folder; CTest runs its tests in groups, unless NO_DISCOVERY says the
# folder declares its tests itself.
# Under the sanitizers a test program loads, at its start, the libraries with thread-local storage
# that it would otherwise open later (bound on their first call, or opened with the network and
# keyring stacks). Their thread-local storage is then part of each thread's static block. One
# opened later gets a block of its own per thread, and this toolchain's leak checker guesses such a
# block's bounds from the bytes before it: about one block in 256 it reads a wrong range and the
# checker crashes at exit, failing a test whose every case passed.
set(velmoria_late_tls_sonames libre2.so.9 libdw.so.1 libelf.so.1 libgnutls.so.30 libp11-kit.so.0 libselinux.so.1
    libmount.so.1 libblkid.so.1 libcom_err.so.2)
set(velmoria_late_tls_files "")
if(VELMORIA_SANITIZE)
  foreach(soname IN LISTS velmoria_late_tls_sonames)
    find_file(velmoria_tls_${soname} ${soname} PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /lib/${CMAKE_LIBRARY_ARCHITECTURE}
              NO_DEFAULT_PATH)
    if(velmoria_tls_${soname})
      list(APPEND velmoria_late_tls_files ${velmoria_tls_${soname}})
    endif()
  endforeach()
endif()
function(velmoria_static_tls_at_start target)
  if(velmoria_late_tls_files)
    target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed" ${velmoria_late_tls_files}
                        "LINKER:--pop-state")
  endif()
endfunction()

function(velmoria_test name)
  cmake_parse_arguments(ARG "NO_DISCOVERY" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)  # "support/..." helpers
  velmoria_use_pch(${name})
  target_compile_definitions(${name} PRIVATE VELMORIA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VELMORIA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  velmoria_static_tls_at_start(${name})
  # Listed as each program links, alongside the rest of the build, and declared to CTest a group
  # of tests to a process (cmake/gtest_groups.cmake). Every group requires the suite's fixture, so
  # the suite's last check (tests/CMakeLists.txt) runs after all of them; labels are passed only
  # when there are some.
  if(NOT ARG_NO_DISCOVERY)
    string(REGEX REPLACE "^velmoria_(.*)_tests$" "\\1" prefix ${name})
    string(REPLACE ";" "," labels "${ARG_LABELS}")
    set(groups ${CMAKE_CURRENT_BINARY_DIR}/${name}_groups.cmake)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -DOUTPUT=${groups} -DPREFIX=${prefix}
              -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR} -DLABELS=${labels} -DFIXTURE=velmoria_suite -DGROUP=8
              -P ${PROJECT_SOURCE_DIR}/cmake/gtest_groups.cmake
      BYPRODUCTS ${groups} VERBATIM)
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
    file(WRITE ${include} "if(EXISTS \"${groups}\")\n  include(\"${groups}\")\nelse()\n"
                          "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
  endif()
endfunction()

# velmoria_bench(<name> SOURCES <files...> DEPS <targets...>)
# Every bench program links the shared harness in bench/support.
function(velmoria_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velmoria_bench_support benchmark::benchmark benchmark::benchmark_main)
endfunction()

# velmoria_embed_document(<target> <document> <namespace> <function>)
# Compiles the document's bytes into <target>, behind `std::string_view <namespace>::<function>()`.
function(velmoria_embed_document target document namespace function)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${function}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${document} -DOUTPUT=${out} -DNAMESPACE=${namespace} -DFUNCTION=${function}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_document.cmake
    DEPENDS ${document} ${PROJECT_SOURCE_DIR}/cmake/embed_document.cmake
    COMMENT "Embedding ${document}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# velmoria_split_debug(<target>...): a program a member runs, as Debian ships one: in the optimised
# builds its debug information is moved after each link into lib/debug/.build-id/ of the build
# tree, and an install puts that file under <prefix>/lib/debug/.build-id/, where the crash
# reports' symbolizer finds it by the program's build id. The program itself keeps its code and
# symbol table. Call it before any step that copies the program elsewhere after its link.
# NO_INSTALL: split in the build tree only (a test's program laid out as an install would be).
function(velmoria_split_debug)
  cmake_parse_arguments(ARG "NO_INSTALL" "" "" ${ARGN})
  if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR VELMORIA_FUZZ)
    return()
  endif()
  foreach(target IN LISTS ARG_UNPARSED_ARGUMENTS)
    set_target_properties(${target} PROPERTIES VELMORIA_KEEPS_DEBUG TRUE)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/split_debug.sh $<TARGET_FILE:${target}> ${PROJECT_BINARY_DIR}/lib/debug
      VERBATIM)
    if(ARG_NO_INSTALL)
      continue()
    endif()
    install(CODE "execute_process(COMMAND sh \"${PROJECT_SOURCE_DIR}/cmake/split_debug.sh\" --copy
                    \"$<TARGET_FILE:${target}>\" \"${PROJECT_BINARY_DIR}/lib/debug\"
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug\" COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
endfunction()
