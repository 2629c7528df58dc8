# install.cmake - everything a router installs, laid out as it lies on the
# router; the OpenWrt packages (packaging/openwrt/wg-client/Makefile) pack
# this tree as `cmake --install` leaves it in a DESTDIR, each file into one
# package.
#
# A router's paths are fixed: the RPC host, the scripts, the netifd handler
# and the services name one another by them. So every destination is
# absolute and the install prefix plays no part.
#
#   always                  the module, the default wireguard package, the
#                           route-update script, the netifd handler and its
#                           library, the endpoint watchdog and its service
#   WG_PLATFORM_STAND_INS   libquci, libqx-utils, the quci command and the
#                           platform pieces a stock OpenWrt lacks (the
#                           tunnel's policy routing with the global proxy
#                           and the kill switch and its service, its DNS,
#                           their hotplug hook, the connection-tracking
#                           clean-up)
#   WG_WEB_HOST             rpc-host with serve, the page and the web service
#
# Without the stand-ins the module is still linked against them (their
# interfaces are the platform's own): a platform that brings its own
# libquci and libqx-utils installs only the module's files.
option(WG_PLATFORM_STAND_INS "Install the libquci and libqx-utils stand-ins and the platform pieces a stock OpenWrt lacks" ON)

set(WG_PACKAGE_FILES ${CMAKE_SOURCE_DIR}/packaging/openwrt/wg-client/files)
set(WG_PLATFORM_FILES ${CMAKE_SOURCE_DIR}/packaging/openwrt/wg-client/platform-files)
set(WG_WEB_FILES ${CMAKE_SOURCE_DIR}/packaging/openwrt/wg-client/web-files)

# The module lives where the RPC host looks for it: rpc-host takes it from
# beside itself, else from ../lib/rpc (host/module.cpp).
install(TARGETS wg_client LIBRARY DESTINATION /usr/lib/rpc)
# Peers, keys and account passwords live in it: readable by root alone.
install(FILES files/etc/config/wireguard DESTINATION /etc/config
        PERMISSIONS OWNER_READ OWNER_WRITE)
install(PROGRAMS files/etc/wireguard/scripts/wgclient-route-update.sh
        DESTINATION /etc/wireguard/scripts)
install(PROGRAMS ${WG_PACKAGE_FILES}/lib/netifd/proto/wgclient.sh DESTINATION /lib/netifd/proto)
install(FILES ${WG_PACKAGE_FILES}/usr/share/wgclient/conf.sh DESTINATION /usr/share/wgclient)
install(PROGRAMS ${WG_PACKAGE_FILES}/usr/bin/wgclient-watchdog DESTINATION /usr/bin)
install(PROGRAMS ${WG_PACKAGE_FILES}/etc/init.d/wgclient-watchdog DESTINATION /etc/init.d)

if(WG_PLATFORM_STAND_INS)
  install(TARGETS quci qx-utils LIBRARY DESTINATION /usr/lib)
  install(TARGETS quci_cli RUNTIME DESTINATION /usr/bin)
  install(PROGRAMS ${WG_PLATFORM_FILES}/usr/libexec/wgclient-policy-routing
          DESTINATION /usr/libexec)
  install(PROGRAMS ${WG_PLATFORM_FILES}/usr/bin/clean_client_conntrack
                   ${WG_PLATFORM_FILES}/usr/bin/setup_vpn_dns DESTINATION /usr/bin)
  install(PROGRAMS ${WG_PLATFORM_FILES}/etc/init.d/killswitch DESTINATION /etc/init.d)
  # Read, not run: the hook by hotplug-call, the shared parts by the pieces
  # above.
  install(FILES ${WG_PLATFORM_FILES}/etc/hotplug.d/iface/60-wgclient-policy
          DESTINATION /etc/hotplug.d/iface)
  install(FILES ${WG_PLATFORM_FILES}/usr/share/wgclient-platform/platform.sh
                ${WG_PLATFORM_FILES}/usr/share/wgclient-platform/dns-plan.awk
          DESTINATION /usr/share/wgclient-platform)
endif()

if(WG_WEB_HOST)
  install(TARGETS rpc-host RUNTIME DESTINATION /usr/bin)
  # Only the page's own files: rpc-host serves nothing else from the folder.
  install(DIRECTORY web/ DESTINATION /usr/share/wg_client/www
          FILES_MATCHING PATTERN "*.html" PATTERN "*.css" PATTERN "*.js" PATTERN "*.svg"
                         PATTERN "*.png" PATTERN "*.ico")
  install(PROGRAMS ${WG_WEB_FILES}/etc/init.d/wg-client-web DESTINATION /etc/init.d)
  install(FILES ${WG_WEB_FILES}/etc/config/wg_client_web DESTINATION /etc/config
          PERMISSIONS OWNER_READ OWNER_WRITE)
  install(FILES ${WG_WEB_FILES}/lib/upgrade/keep.d/wg-client-web DESTINATION /lib/upgrade/keep.d)
endif()
