# Our own code builds without warnings; -Werror keeps it that way in CI.
add_compile_options(-Wall -Wextra -Wnon-virtual-dtor -Werror=return-type)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wshadow=local)
endif()
option(VELMORIA_WERROR "Treat warnings as errors" ON)
if(VELMORIA_WERROR)
  add_compile_options(-Werror)
endif()
# GCC 12 at -O2 reports maybe-uninitialized / array-bounds / stringop-overflow / stringop-overread /
# free-nonheap-object inside libstdc++'s std::string, std::expected, std::variant and nlohmann
# containers that are false positives; the Debug build (where they are not issued spuriously) keeps
# every other warning an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-Wno-maybe-uninitialized -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict -Wno-free-nonheap-object
                      -Wno-stringop-overread)
endif()
