# Writes the launcher entry at install time, naming the program at the prefix the install really
# uses (`cmake --install --prefix`, or CMAKE_INSTALL_PREFIX), not the one configured. Included
# by the install script with TAMBERLYN_DESKTOP_TEMPLATE and TAMBERLYN_DESKTOP_OUT set.
set(program "${CMAKE_INSTALL_PREFIX}/bin/tamberlyn")
# A path with a character the Exec key reserves is quoted, as the desktop entry rules say: a
# backslash, quote, backtick or dollar escaped inside the quotes, then every backslash doubled
# for the value's own escapes.
set(TAMBERLYN_INSTALLED_EXEC "${program}")
if(program MATCHES "[^A-Za-z0-9._/+@%,=:-]")
  string(REPLACE "\\" "\\\\" quoted "${program}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "\"${quoted}\"")
  set(TAMBERLYN_INSTALLED_EXEC "${quoted}")
endif()
configure_file("${TAMBERLYN_DESKTOP_TEMPLATE}" "${TAMBERLYN_DESKTOP_OUT}" @ONLY)
