# ocnp.exe's Windows resources: the icon (packaging/ocnp.svg rendered at the sizes Windows shows, with
# Debian's rsvg-convert and icotool), the version information and the manifest.
function(ocnp_windows_resources target)
  set(here ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/winres)
  file(MAKE_DIRECTORY ${out})
  string(REPLACE "." "," OCNP_VERSION_COMMAS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(OCNP_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  configure_file(${here}/ocnp.manifest ${out}/ocnp.manifest @ONLY)
  set(OCNP_MANIFEST ${out}/ocnp.manifest)

  find_program(OCNP_RSVG_CONVERT rsvg-convert)
  find_program(OCNP_ICOTOOL icotool)
  set(OCNP_ICON_LINE "")
  set(icon_deps "")
  if(OCNP_RSVG_CONVERT AND OCNP_ICOTOOL)
    # The 256-pixel picture is kept as PNG inside the icon (as Windows' own icons do), the others as bitmaps.
    set(pngs --raw=${out}/ocnp-256.png)
    set(cmds "")
    foreach(size 16 24 32 48 64 256)
      if(NOT size EQUAL 256)
        list(APPEND pngs ${out}/ocnp-${size}.png)
      endif()
      list(APPEND cmds COMMAND ${OCNP_RSVG_CONVERT} -w ${size} -h ${size} -o ${out}/ocnp-${size}.png
                               ${PROJECT_SOURCE_DIR}/packaging/ocnp.svg)
    endforeach()
    add_custom_command(OUTPUT ${out}/ocnp.ico
      ${cmds}
      COMMAND ${OCNP_ICOTOOL} -c -o ${out}/ocnp.ico ${pngs}
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/ocnp.svg
      VERBATIM)
    set(OCNP_ICON_LINE "1 ICON \"${out}/ocnp.ico\"")
    set(icon_deps ${out}/ocnp.ico)
  else()
    message(WARNING "rsvg-convert or icotool (Debian: librsvg2-bin, icoutils) not found: ocnp.exe gets no icon")
  endif()
  configure_file(${here}/ocnp.rc.in ${out}/ocnp.rc @ONLY)
  target_sources(${target} PRIVATE ${out}/ocnp.rc)
  set_source_files_properties(${out}/ocnp.rc PROPERTIES
    OBJECT_DEPENDS "${icon_deps};${out}/ocnp.manifest")
endfunction()
