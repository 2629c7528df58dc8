# serve.cmake - what `rpc-host serve` and `rpc-host passwd` need beyond the
# plain host: GNU libmicrohttpd (an event-driven HTTP server with per
# connection memory, connection count and time limits; its GnuTLS build
# serves HTTPS) and nettle for the password hash. Both are OpenWrt packages
# (libmicrohttpd-ssl, libnettle), and GnuTLS itself rests on nettle, so the
# web host brings one crypto library in all.
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
target_link_libraries(rpc-host PRIVATE PkgConfig::MICROHTTPD PkgConfig::NETTLE)
target_compile_definitions(rpc-host PRIVATE WG_WEB_HOST=1)

# The page is looked for beside the binary (`www`) before its installed
# place (`../share/wg_client/www`); in the build folder `www` is a link to
# the source tree's page, so a by-hand `build/rpc-host serve` finds it.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/www
                   COMMAND ${CMAKE_COMMAND} -E create_symlink ${CMAKE_SOURCE_DIR}/web
                           ${CMAKE_BINARY_DIR}/www
                   VERBATIM)
add_custom_target(rpc_host_page ALL DEPENDS ${CMAKE_BINARY_DIR}/www)
