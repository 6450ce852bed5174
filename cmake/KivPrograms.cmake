# Programs the build, the package step, the tests and their fixtures run,
# recorded in the cache as KIV_PROGRAM_*: the packaging test maps each, like
# every other path the configured build uses, to the Debian package that
# brings it. A program a test or fixture starts by name belongs here too.
foreach(target Qt5::moc Qt5::rcc Qt5::lrelease Qt5::lupdate Qt5::qmake)
    get_target_property(location ${target} IMPORTED_LOCATION)
    string(MAKE_C_IDENTIFIER ${target} id)
    set(KIV_PROGRAM_${id} ${location} CACHE FILEPATH "run by the build" FORCE)
endforeach()
# The scene's compiler, with Qt's tools rather than on PATH.
find_program(KIV_PROGRAM_qmlcachegen qmlcachegen PATHS /usr/lib/qt5/bin NO_DEFAULT_PATH REQUIRED)
foreach(program
        # the package step (CPack's DEB generator, tools/debian_packages.py)
        dpkg-shlibdeps file python3
        # the tests, their fixtures and scripts/test
        Xvfb xvfb-run xauth prosody prosodyctl erl epmd openssl curl xdotool dpkg-deb dbus-daemon
        desktop-file-validate appstreamcli unshare
        # the client's update check, and tools/signing-key in its tests
        gpgv gpg gpgconf gpg-agent)
    string(MAKE_C_IDENTIFIER ${program} id)
    find_program(KIV_PROGRAM_${id} ${program} PATHS /usr/bin NO_DEFAULT_PATH)
endforeach()
