# serve.cmake - what `rpc-host serve` and `rpc-host passwd` need beyond the
# plain host: the HTTP server library and libcrypto for the password hash.
#
# Debian's cpp-httplib is a compiled library whose pkg-config flags switch on
# its TLS and compression parts; the header must be read with the same flags
# the library was built with, so both come from pkg-config.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
target_link_libraries(rpc-host PRIVATE PkgConfig::HTTPLIB PkgConfig::LIBCRYPTO)
target_compile_definitions(rpc-host PRIVATE WG_WEB_HOST=1
                           RPC_HOST_WEB_DIR="${CMAKE_SOURCE_DIR}/web")
