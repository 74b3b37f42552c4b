# SPDX-License-Identifier: GPL-3.0-or-later
# Debian packages, one per program: cpack -G DEB in the build folder (after building) gives
# pelio-menu_<version>_<arch>.deb and kestrum-stations_<version>_<arch>.deb.
#
# Packaging only installs what is built: `install` does not build first, so cpack (and
# the packaging test) never rebuilds the project. Build, then install or package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME pelio-menu)
set(CPACK_PACKAGE_VENDOR "The Pelio Menu authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KESTRUM_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL pelio-menu kestrum-stations)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRUM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KESTRUM_PACKAGE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds every library the executables link; libmpv and libcurl are opened
# at run time (dlopen), so they are named here, by the packages that ship their sonames
# libmpv.so.2 and libcurl.so.4.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not a cache entry: a build tree configured before a library moved to run-time loading
# would keep the older list.
# The icons go into the hicolor theme, whose index the icon cache and lookups need.
set(KESTRUM_DEB_RUNTIME_DEPENDS "libmpv2, libcurl4, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KESTRUM_DEB_RUNTIME_DEPENDS}")
# The flag in the tray icon is a colour emoji; without the font it shows as a box.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")

set(CPACK_DEBIAN_PELIO-MENU_PACKAGE_NAME pelio-menu)
set(CPACK_DEBIAN_PELIO-MENU_DESCRIPTION "system-tray player for the live channels of Czech Radio
Pelio Menu is an internet radio player that lives in the system tray: one
item with the Czech flag, an antenna and the current channel's name, and a
menu of the 25 live channels of Český rozhlas. Choose a channel to play it,
choose it again to pause or resume.

Ctrl+Alt+1 to 5 play the channels bound in its Shortcuts submenu (grabbed
on X11, asked of the desktop portal on Wayland), media keys and desktop
media widgets control it over MPRIS, and it can start at login. It needs a
panel that shows StatusNotifierItem icons.")
set(CPACK_DEBIAN_KESTRUM-STATIONS_PACKAGE_NAME kestrum-stations)
set(CPACK_DEBIAN_KESTRUM-STATIONS_DESCRIPTION "system-tray internet radio player for your own station list
Kestrum Stations is an internet radio player that lives in the system tray
and plays the stations of a JSON file given at start: the player's name, a
flag, and stations with their stream addresses, optionally in sections.

Shortcuts (on X11, or through the desktop portal on Wayland), MPRIS media
controls and start at login work as in Pelio Menu. It needs a panel that
shows StatusNotifierItem icons.")

include(CPack)
