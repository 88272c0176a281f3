# Compiles the tenant definitions document into velmoria_auth. A release build sets
# VELMORIA_TENANT_DEFINITIONS to its own document; the default one carries the development values
# that the identity and runtime stand-ins serve.
set(VELMORIA_TENANT_DEFINITIONS "${CMAKE_CURRENT_LIST_DIR}/tenant-definitions.json" CACHE FILEPATH
    "Tenant definitions document compiled into the application")
set(_tenant_definitions_cpp ${CMAKE_CURRENT_BINARY_DIR}/tenant_definitions_embedded.cpp)
add_custom_command(
  OUTPUT ${_tenant_definitions_cpp}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${VELMORIA_TENANT_DEFINITIONS} -DOUTPUT=${_tenant_definitions_cpp}
          -P ${CMAKE_CURRENT_LIST_DIR}/tenant_definitions_embed.cmake
  DEPENDS ${VELMORIA_TENANT_DEFINITIONS} ${CMAKE_CURRENT_LIST_DIR}/tenant_definitions_embed.cmake
  COMMENT "Embedding tenant definitions"
  VERBATIM)
target_sources(velmoria_auth PRIVATE ${_tenant_definitions_cpp})
