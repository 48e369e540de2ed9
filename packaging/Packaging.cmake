# The Debian package: CPack's DEB generator over the same install rules as a source install, with
# Depends found by dpkg-shlibdeps from what the binary really links. scripts/package drives it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tivora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tivora Soft")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tivora Soft <${MakerEmail}>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MakerSiteUrl})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the web view loads at run time rather than links: decoders for H.264 and AAC and the HLS
# demuxer, a font with Chinese glyphs for the captions, and the web process's sandbox.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav, fonts-wqy-microhei | fonts-noto-cjk, bubblewrap, xdg-dbus-proxy")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for the Tivora movie and TV portal")
# CPack puts the summary on the first line itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tivora (万能电影电视软件) shows the Tivora movie and TV portal in a window of
its own, with a toolbar for going home, back, forward, stopping and
refreshing, a network connection test, and a boss key (Ctrl+F1) that takes
the program off the screen and brings it back. Its interface is Chinese.")

# Debian wants a copyright notice and a change log beside every package's files, and a manual
# page for every command; both texts go compressed, without a time stamp in the gzip header.
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PACKAGING_OUT}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tivora.1.in ${PACKAGING_OUT}/tivora.1 @ONLY)
find_program(GZIP gzip REQUIRED)
foreach(text changelog tivora.1)
  add_custom_command(OUTPUT ${PACKAGING_OUT}/${text}.gz COMMAND ${GZIP} -9nkf ${PACKAGING_OUT}/${text}
    DEPENDS ${PACKAGING_OUT}/${text} VERBATIM)
endforeach()
add_custom_target(packaging_texts ALL DEPENDS ${PACKAGING_OUT}/changelog.gz ${PACKAGING_OUT}/tivora.1.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PACKAGING_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PACKAGING_OUT}/tivora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(CPack)
