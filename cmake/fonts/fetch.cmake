# Installs the pinned font packages into DEST with npm. Never fails the build: without the
# packages the font step builds what it can and the page falls back to system fonts.
file(MAKE_DIRECTORY "${DEST}")
configure_file("${SRC}/package.json" "${DEST}/package.json" COPYONLY)
configure_file("${SRC}/package-lock.json" "${DEST}/package-lock.json" COPYONLY)
if(NOT NPM)
  message(WARNING "fonts: npm was not found, so Pretendard and Noto Serif KR are not built; "
                  "the page falls back to system fonts")
  return()
endif()
execute_process(
  COMMAND "${NPM}" ci --ignore-scripts --no-audit --no-fund --prefer-offline
          --fetch-retries=1 --fetch-timeout=60000
  WORKING_DIRECTORY "${DEST}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 900)
if(NOT result EQUAL 0)
  string(REGEX REPLACE "\n+$" "" output "${output}")
  message(WARNING "fonts: npm could not install the font packages (${result}): ${output}\n"
                  "The fonts it could not fetch are not built; the page falls back to system fonts.")
endif()
