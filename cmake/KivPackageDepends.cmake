# Run by cpack: adds the packages of the QML modules the scene imports to the
# package's dependencies, as the scene stands when the package is made.
execute_process(
    COMMAND /usr/bin/python3 ${CPACK_KIV_SOURCE_DIR}/tools/debian_packages.py qml-depends
    OUTPUT_VARIABLE qml_depends OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the QML modules of the scene could not be mapped to packages")
endif()
if(qml_depends)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${qml_depends}")
endif()
