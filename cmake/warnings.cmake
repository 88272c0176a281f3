# Our own code builds without warnings; -Werror keeps it that way in CI.
add_compile_options(-Wall -Wextra -Wnon-virtual-dtor -Werror=return-type)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wshadow=local)
endif()
option(VELMORIA_WERROR "Treat warnings as errors" ON)
if(VELMORIA_WERROR)
  add_compile_options(-Werror)
endif()
