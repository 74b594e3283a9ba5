# The web page's fonts, subset from their packages into ${TAMBERLYN_UI_FONT_DIR}.
# The page serves them as /assets/fonts/<name>.woff2.
option(TAMBERLYN_UI_FONTS "Build the web page's fonts (needs npm, python3-fonttools, python3-brotli)" ON)
set(TAMBERLYN_UI_FONT_DIR "${CMAKE_BINARY_DIR}/ui/assets/fonts" CACHE INTERNAL "")

if(TAMBERLYN_UI_FONTS)
  find_program(TAMBERLYN_NPM npm)
  # Debian's interpreter carries python3-fonttools and python3-brotli, whatever PATH says.
  find_program(TAMBERLYN_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  set(font_src "${PROJECT_SOURCE_DIR}/cmake/fonts")
  set(font_modules "${CMAKE_BINARY_DIR}/font-sources")
  set(font_stamp "${TAMBERLYN_UI_FONT_DIR}/.built")
  add_custom_command(
    OUTPUT "${font_stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DSRC=${font_src}" "-DDEST=${font_modules}" "-DNPM=${TAMBERLYN_NPM}"
            -P "${font_src}/fetch.cmake"
    COMMAND "${TAMBERLYN_DEBIAN_PYTHON}" "${font_src}/build_fonts.py"
            --modules "${font_modules}/node_modules"
            --thai-fallback /usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf
            --out "${TAMBERLYN_UI_FONT_DIR}" --stamp "${font_stamp}"
    DEPENDS "${font_src}/build_fonts.py" "${font_src}/fetch.cmake" "${font_src}/package.json"
            "${font_src}/package-lock.json"
    COMMENT "Building the web page's fonts"
    USES_TERMINAL
    VERBATIM)
  add_custom_target(tamberlyn_ui_fonts ALL DEPENDS "${font_stamp}")
endif()
