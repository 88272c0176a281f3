# Compiles the tenant definitions document into velmoria_auth. A release build sets
# VELMORIA_TENANT_DEFINITIONS to its own document; the default one carries the development values
# that the identity and runtime stand-ins serve.
set(VELMORIA_TENANT_DEFINITIONS "${CMAKE_CURRENT_LIST_DIR}/tenant-definitions.json" CACHE FILEPATH
    "Tenant definitions document compiled into the application")
velmoria_embed_document(velmoria_auth ${VELMORIA_TENANT_DEFINITIONS} velmoria::auth embedded_tenant_definitions)
