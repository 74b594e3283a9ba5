# The program that writes the page's part of the hosts' rows (src/ai/host_rows.h) into
# ui/assets/lib/hosts.js. The page's embedding runs it (src/app/gui), so a new row reaches the page
# with the build; the module stays in the tree, where the page's tests and the stand-in window
# read it.
add_executable(tamberlyn_host_rows_page ${PROJECT_SOURCE_DIR}/cmake/host_rows_page.cpp)
target_include_directories(tamberlyn_host_rows_page PRIVATE ${PROJECT_SOURCE_DIR}/src)
