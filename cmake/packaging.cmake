# `cpack` in the build folder makes a Debian package of what `cmake --install`
# installs (see desktop/CMakeLists.txt).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "Quillmere developers")
set(CPACK_PACKAGE_CONTACT "Quillmere developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Explain text anywhere on the screen in plain English")
set(CPACK_PACKAGE_DESCRIPTION
    "Drag a rectangle over text on a frozen image of the screen; the region is sent to the Gemini API and the short explanation is shown beside it and saved as a file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Libraries the program links come from dpkg-shlibdeps; plug-ins Qt loads at
# run time do not show there: the SVG one draws the window icon.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# The button labels start with emoji.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")

include(CPack)
