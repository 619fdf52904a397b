# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): the .deb
# installs the "system" layout under /usr, the archives carry the "archive"
# one; the zip holds its two files at the top, the tar.gz in a directory
# named like the archive.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_QV_BINARY_DIR};qv;system;/")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_QV_BINARY_DIR};qv;archive;/")
  if(CPACK_GENERATOR STREQUAL "ZIP")
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  endif()
endif()
