# What turns a build into release artifacts: qv.exe's version resource and
# manifest, release binaries without symbols, and the packages CPack makes
# (scripts/release runs it all):
#
#   Linux build    qv_<version>_<arch>.deb       /usr/bin/qv, with its dependencies
#                                               computed from the binary (dpkg-shlibdeps),
#                                               the manual page, completions for bash, zsh
#                                               and fish, copyright and changelog
#                  qv-<version>-linux-<arch>.tar.gz    qv-<version>-linux-<arch>/: qv, README.md,
#                                               LICENSE, THIRD-PARTY-NOTICES.txt,
#                                               CHANGELOG.md, qv.1, completions/
#   Windows build  qv-<version>-windows-<arch>.zip     qv.exe, README.md, LICENSE,
#                                               THIRD-PARTY-NOTICES.txt, CHANGELOG.md,
#                                               qv-completion.ps1
#
# With SOURCE_DATE_EPOCH set, CPack stamps every file of the archives with
# that time, so the same commit gives the same bytes.
#
# Needs: the qv target, QV_VERSION and QV_VERSION_NUMERIC (cmake/version.cmake).

# The version this build carries, for scripts/release and the tests.
file(WRITE ${CMAKE_BINARY_DIR}/version.txt "${QV_VERSION}\n")

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(QV_ARCH amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(QV_ARCH arm64)
else()
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" QV_ARCH)
endif()

if(WIN32)
  set(QV_MANIFEST ${CMAKE_SOURCE_DIR}/packaging/windows/qv.manifest)
  set(QV_RC ${CMAKE_BINARY_DIR}/generated/qv.rc)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/qv.rc.in ${QV_RC} @ONLY)
  set_source_files_properties(${QV_RC} PROPERTIES OBJECT_DEPENDS ${QV_MANIFEST})
  target_sources(qv PRIVATE ${QV_RC})
  # No link time in the PE header: the same sources give the same qv.exe.
  # The link map names every file the linker took code from, for the test
  # of the third-party notices.
  target_link_options(qv PRIVATE -Wl,--no-insert-timestamp -Wl,-Map=${CMAKE_BINARY_DIR}/qv.exe.map)
endif()
# Release binaries carry no symbols.
target_link_options(qv PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

# Two layouts of one program: "system" for the .deb (/usr/bin/qv, the
# documentation and completions where Debian keeps them), "archive" for the
# zip and tar.gz (everything side by side, the completions of the tar.gz in
# completions/).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(QV_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(QV_COMPLETIONS ${QV_PACKAGING}/completions)
install(TARGETS qv RUNTIME DESTINATION . COMPONENT archive)
include(${CMAKE_SOURCE_DIR}/cmake/notices.cmake)
install(FILES README.md LICENSE CHANGELOG.md ${QV_NOTICES} DESTINATION . COMPONENT archive)
if(WIN32)
  install(FILES ${QV_COMPLETIONS}/qv-completion.ps1 DESTINATION . COMPONENT archive)
else()
  install(FILES ${QV_PACKAGING}/man/qv.1 DESTINATION . COMPONENT archive)
  install(FILES ${QV_COMPLETIONS}/qv.bash ${QV_COMPLETIONS}/_qv ${QV_COMPLETIONS}/qv.fish
          DESTINATION completions COMPONENT archive)

  # The manual page and the change log as Debian keeps them: gzip -9n, with
  # no name and no time in the header, so the same text gives the same bytes.
  set(QV_GZ_DIR ${CMAKE_BINARY_DIR}/gz)
  file(MAKE_DIRECTORY ${QV_GZ_DIR})
  function(qv_gzip from to)
    add_custom_command(
      OUTPUT ${to}
      COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${from} ${to}
      DEPENDS ${from}
      VERBATIM)
  endfunction()
  qv_gzip(${QV_PACKAGING}/man/qv.1 ${QV_GZ_DIR}/qv.1.gz)
  qv_gzip(${CMAKE_SOURCE_DIR}/CHANGELOG.md ${QV_GZ_DIR}/changelog.gz)
  add_custom_target(qv_gz DEPENDS ${QV_GZ_DIR}/qv.1.gz ${QV_GZ_DIR}/changelog.gz)
  add_dependencies(qv qv_gz)

  install(TARGETS qv RUNTIME DESTINATION bin COMPONENT system)
  install(FILES README.md ${QV_PACKAGING}/debian/copyright ${QV_GZ_DIR}/changelog.gz
          DESTINATION share/doc/qv COMPONENT system)
  install(FILES ${QV_GZ_DIR}/qv.1.gz DESTINATION share/man/man1 COMPONENT system)
  install(FILES ${QV_PACKAGING}/debian/lintian-overrides DESTINATION share/lintian/overrides
          RENAME qv COMPONENT system)
  install(FILES ${QV_COMPLETIONS}/qv.bash DESTINATION share/bash-completion/completions
          RENAME qv COMPONENT system)
  install(FILES ${QV_COMPLETIONS}/_qv DESTINATION share/zsh/vendor-completions COMPONENT system)
  install(FILES ${QV_COMPLETIONS}/qv.fish DESTINATION share/fish/vendor_completions.d
          COMPONENT system)
endif()

set(CPACK_PACKAGE_NAME qv)
set(CPACK_PACKAGE_VENDOR quorvelane)
set(CPACK_PACKAGE_VERSION "${QV_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "public HTTPS URLs for services on this machine, through quorvelane")
# The .deb's long description: its lines stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "qv gives a service running on this machine a public HTTPS URL through the
hosted tunnel service quorvelane. It runs frpc, the client of the frp reverse
proxy, which it downloads and verifies on first use, and installs tunnels as
systemd user services.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quorvelane.com")
set(QV_MAINTAINER "quorvelane <support@quorvelane.com>" CACHE STRING "The Maintainer of the .deb")
set(CPACK_PACKAGE_CONTACT "${QV_MAINTAINER}")
set(CPACK_STRIP_FILES OFF)  # the linker already left the symbols out
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-${QV_ARCH})
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_SYSTEM_NAME linux-${QV_ARCH})
endif()
set(CPACK_PACKAGE_FILE_NAME "qv-${QV_VERSION}-${CPACK_SYSTEM_NAME}")

set(CPACK_DEBIAN_FILE_NAME "qv_${QV_VERSION}_${QV_ARCH}.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QV_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qv checks the service's certificate against the system's authorities.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)

# Which layout each generator packs: cmake/cpack-layout.cmake, read by cpack.
set(CPACK_QV_BINARY_DIR ${CMAKE_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack-layout.cmake)
include(CPack)
