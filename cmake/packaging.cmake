# What `make dist` ships, through CPack: from the windows preset a zip and a per-user NSIS
# installer, from the release preset a Debian package. Everything lands in build/dist/.

# cpack installs the program it packs, and only that: building the test suite first is not its job
# (scripts/dist builds the program).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(windows)
    # One folder that runs from anywhere: the program needs no other file.
    install(TARGETS tandempaste RUNTIME DESTINATION .)
    install(FILES README.md DESTINATION . RENAME README.txt)
    install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
    set(CPACK_GENERATOR ZIP NSIS)
else()
    install(TARGETS tandempaste RUNTIME DESTINATION bin)
    install(FILES assets/tandempaste.desktop DESTINATION share/applications)
    foreach(size 16 24 32 48 64 128 256)
        install(FILES assets/icons/tandempaste-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME tandempaste.png)
    endforeach()
    install(FILES README.md docs/phone.md DESTINATION share/doc/tandempaste)
    install(FILES LICENSE DESTINATION share/doc/tandempaste RENAME copyright)
    set(CPACK_GENERATOR DEB)
endif()

set(CPACK_PACKAGE_NAME tandempaste)
set(CPACK_PACKAGE_VENDOR "${TANDEMPASTE_PUBLISHER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Keeps a PC's clipboard and an iPhone's clipboard in step over the local network")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tandempaste)
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_SOURCE_DIR}/build/dist")
# The Windows program is linked stripped (-s); stripping it again would only stamp a new time
# into it, and the zip's copy would differ from the installer's.
if(NOT windows)
    set(CPACK_STRIP_FILES ON)
endif()
# The zip's name; cmake/package_names.cmake names the other packages.
set(CPACK_PACKAGE_FILE_NAME "tandempaste-${PROJECT_VERSION}-windows-x64")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_SOURCE_DIR}/cmake/package_names.cmake")

# The installer: cmake/NSIS.template.in, since CMake's own asks for administrator rights and
# registers the program for all users. These values are what it fills in.
set(CPACK_MODULE_PATH "${CMAKE_SOURCE_DIR}/cmake")
set(CPACK_NSIS_DISPLAY_NAME Tandempaste)
set(CPACK_NSIS_PACKAGE_NAME Tandempaste)
set(CPACK_NSIS_MUI_ICON "${CMAKE_SOURCE_DIR}/assets/icon.ico")
set(CPACK_NSIS_MUI_UNIICON "${CMAKE_SOURCE_DIR}/assets/icon.ico")
set(CPACK_NSIS_COPYRIGHT "${TANDEMPASTE_COPYRIGHT}")
set(CPACK_NSIS_DESCRIPTION "${TANDEMPASTE_DESCRIPTION}")
set(CPACK_NSIS_VERSION_NUMBERS
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TANDEMPASTE_PUBLISHER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's long description, below the summary line.
set(CPACK_PACKAGE_DESCRIPTION "Tandempaste is a tray program for the desktop session. An iPhone \
Shortcut (or any client that speaks its small HTTP protocol) polls it to fetch what was copied \
on the PC and to push what was copied on the phone, text and images, with an optional password. \
It uses the X11 clipboard and shows its tray icon through StatusNotifierItem.")
# dpkg-shlibdeps names the libraries the program links against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
