# velmoria_embed_assets(<library> FOLDER <dir> FUNCTION <name>
#                       [WEB_PROJECT <dir> DEPENDS <files...>])
# Packs a static export folder into a static library that defines
# `const velmoria::AssetCollection& velmoria::<name>()` (app/asset_table.h). With WEB_PROJECT the
# export is rebuilt first (`npm run build`), under a lock shared by every build tree of this
# checkout, so two trees never pack a folder the other is rewriting.
if(NOT TARGET embed_assets)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/embed_assets ${PROJECT_BINARY_DIR}/tools/embed_assets)
endif()

function(velmoria_embed_assets library)
  cmake_parse_arguments(ARG "" "FOLDER;FUNCTION;WEB_PROJECT" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${library})
  set(source ${out}/${library}.cpp)
  set(blob ${out}/${library}.bin)
  set(symbol velmoria_blob_${library})
  if(ARG_WEB_PROJECT)
    set(lock ${PROJECT_SOURCE_DIR}/build/.web-export.lock)
    add_custom_command(
      OUTPUT ${source} ${blob}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_SOURCE_DIR}/build
      COMMAND flock ${lock} sh -c "npm --prefix \"$1\" run build --silent && exec \"$2\" \"$3\" \"$4\" \"$5\" \"$6\" \"$7\""
              sh ${ARG_WEB_PROJECT} $<TARGET_FILE:embed_assets> ${ARG_FOLDER} ${source} ${blob} ${symbol} ${ARG_FUNCTION}
      DEPENDS embed_assets ${ARG_DEPENDS}
      COMMENT "Building the interface and embedding ${ARG_FOLDER}"
      VERBATIM)
  else()
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${ARG_FOLDER}/*)
    add_custom_command(
      OUTPUT ${source} ${blob}
      COMMAND embed_assets ${ARG_FOLDER} ${source} ${blob} ${symbol} ${ARG_FUNCTION}
      DEPENDS embed_assets ${inputs} ${ARG_DEPENDS}
      COMMENT "Embedding ${ARG_FOLDER}"
      VERBATIM)
  endif()
  add_library(${library} ${VELMORIA_LIBRARY_KIND} ${source})
  # The blob is pulled in by .incbin, which the compiler's dependency scan does not see.
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${blob})
  target_link_libraries(${library} PUBLIC velmoria_core)
endfunction()
