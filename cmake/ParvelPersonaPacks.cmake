# Compiles the pictures of tools/persona-packs into a target as resources at
# their asset paths (":/assets/images/...").
set(PARVEL_EMOJI_FONT /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf)

function(parvel_persona_pack_resources target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/persona_packs)
  # The ids come from the catalogue itself, so the two never disagree.
  file(STRINGS ${CMAKE_SOURCE_DIR}/app/utils/PersonaPackCatalog.cpp lines REGEX "packEntry\\(\"[a-z0-9_]+\"")
  set(outputs ${dir}/assets/images/parvel_persona.png)
  foreach(line ${lines})
    string(REGEX MATCH "packEntry\\(\"([a-z0-9_]+)\"" _ "${line}")
    list(APPEND outputs ${dir}/assets/images/persona_pack/${CMAKE_MATCH_1}.webp)
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND parvel-persona-packs ${dir} ${PARVEL_EMOJI_FONT}
    DEPENDS parvel-persona-packs ${PARVEL_EMOJI_FONT}
    COMMENT "Drawing the persona pack pictures"
    VERBATIM)
  qt_add_resources(${target} parvel_persona_packs PREFIX / BASE ${dir} FILES ${outputs})
endfunction()
