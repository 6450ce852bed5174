# The Debian package: the program and what it loads from its own folder in
# /usr/lib/kiv, a launcher in /usr/bin, the desktop entry, the icons and the
# AppStream data. scripts/package builds it; dependencies come from the
# libraries the program links (dpkg-shlibdeps), the QML modules the scene
# imports (found when the package is made) and the list below.
include(GNUInstallDirs)

set(KIV_APP_ID com.morvane.kiv)

# Installing builds only what is installed; scripts/package builds the program.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The modules beside the program, which loads them on first use: the web
# engine with the first web window, libcurl with the first upload.
install(TARGETS kiv kivwebengine kivupload kivaudio RUNTIME DESTINATION lib/kiv LIBRARY DESTINATION lib/kiv)
install(DIRECTORY ${KIV_APP_DIR}/qml ${KIV_APP_DIR}/mysound ${KIV_APP_DIR}/translations
        DESTINATION lib/kiv)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/launcher)
file(CREATE_LINK ../lib/kiv/kiv ${CMAKE_BINARY_DIR}/launcher/kiv SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/launcher/kiv DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/${KIV_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/linux/icons/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# The keyring client updates are checked against (KIV_KEYRING_DIR, which is
# /usr/share/kiv/keyrings). For now a placeholder: a keyring that
# tools/signing-key made, to be replaced by the release key's public keyring
# before the first signed release.
install(FILES ${PROJECT_SOURCE_DIR}/resources/keyrings/kiv-release.gpg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kiv/keyrings)
configure_file(${PROJECT_SOURCE_DIR}/resources/linux/${KIV_APP_ID}.metainfo.xml
               ${CMAKE_BINARY_DIR}/${KIV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${KIV_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# What the program loads at run time beyond its linked libraries and the
# scene's QML modules.
set(KIV_RUNTIME_DEPENDS
    libqt5sql5-sqlite # the scene's history (Qt Quick local storage)
    libqt5multimedia5-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good # sounds
    gstreamer1.0-pulseaudio # voice clips recorded from the desktop's sound server
    fonts-wqy-microhei # the Chinese texts
    qttranslations5-l10n # Qt's own texts (dialog buttons, file dialogs) in Chinese
    xdg-utils # files, folders and pages opened in the desktop's programs
    gpgv # the signature of a client update
)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kiv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the OA office server")
set(CPACK_PACKAGE_DESCRIPTION
    "Keeps you signed in to the messaging service of your organisation's OA server and "
    "lives in the system tray: one-to-one and group chat with text, files, pictures and "
    "voice clips, files sent and received through the OA server, and OA pages in windows "
    "of their own.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "kiv maintainers <maintainers@kiv.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${KIV_RUNTIME_DEPENDS})
# Read by cmake/KivPackageDepends.cmake when the package is made.
set(CPACK_KIV_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/KivPackageDepends.cmake)
include(CPack)
