# The theme fonts ship inside the App as Qt resources (":/parvel/fonts/..."). The
# files come from Debian's font packages (scripts/deps.sh installs them) and are
# copied into the build tree when the App is built; no font file is committed.
# Of the eight theme families, Debian packages Inter, Manrope and Sora.
set(PARVEL_BUNDLED_FONT_FILES
  /usr/share/fonts/opentype/inter/Inter-Regular.otf
  /usr/share/fonts/opentype/inter/Inter-Italic.otf
  /usr/share/fonts/opentype/inter/Inter-Medium.otf
  /usr/share/fonts/opentype/inter/Inter-SemiBold.otf
  /usr/share/fonts/opentype/inter/Inter-Bold.otf
  /usr/share/fonts/truetype/manrope/Manrope-Regular.ttf
  /usr/share/fonts/truetype/manrope/Manrope-Medium.ttf
  /usr/share/fonts/truetype/manrope/Manrope-SemiBold.ttf
  /usr/share/fonts/truetype/manrope/Manrope-Bold.ttf
  /usr/share/fonts/opentype/sora/Sora-Regular.otf
  /usr/share/fonts/opentype/sora/Sora-SemiBold.otf
  /usr/share/fonts/opentype/sora/Sora-Bold.otf)

# The PDF export's three faces (Debian's fonts-noto-core and fonts-noto-mono),
# under ":/parvel/pdf-fonts/".
set(PARVEL_PDF_FONT_FILES
  /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf
  /usr/share/fonts/truetype/noto/NotoSans-Bold.ttf
  /usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf)

function(parvel_bundle_fonts target)
  # The theme fonts are stored uncompressed, so the font database uses them in
  # place rather than holding copies; the PDF faces are read only for an export.
  parvel_bundle_font_files(${target} parvel_bundled_fonts /parvel/fonts bundled_fonts --no-compress
    ${PARVEL_BUNDLED_FONT_FILES})
  parvel_bundle_font_files(${target} parvel_pdf_fonts /parvel/pdf-fonts pdf_fonts "" ${PARVEL_PDF_FONT_FILES})
endfunction()

function(parvel_bundle_font_files target resource prefix folder rcc_options)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${folder})
  set(copies "")
  foreach(font ${ARGN})
    if(NOT EXISTS ${font})
      message(FATAL_ERROR "Font file ${font} is missing: run scripts/deps.sh")
    endif()
    get_filename_component(name ${font} NAME)
    add_custom_command(OUTPUT ${dir}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${font} ${dir}/${name}
      DEPENDS ${font}
      COMMENT "Bundling font ${name}"
      VERBATIM)
    list(APPEND copies ${dir}/${name})
  endforeach()
  set_source_files_properties(${copies} PROPERTIES GENERATED TRUE)
  qt_add_resources(${target} ${resource} PREFIX ${prefix} BASE ${dir} FILES ${copies} OPTIONS ${rcc_options})
endfunction()
