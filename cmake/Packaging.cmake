# The packages, made from the install rules of the other folders by
# scripts/package: on Linux the Debian package vestorn_VERSION_ARCH.deb, for
# Windows the zip vestorn-VERSION-windows-x64.zip holding one folder (and,
# from the same files, the installer: scripts/build-msi).
set(CPACK_PACKAGE_NAME vestorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The vestorn developers")
set(CPACK_PACKAGE_CONTACT "The vestorn developers <maintainers@vestorn.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn the Placemarks of a KML file into CSV rows")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://vestorn.example/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libarchive is loaded when an archive is opened, so the linked libraries do
# not name it: the package that holds it, at least at the version built with.
if(VESTORN_KMZ AND NOT WIN32)
  execute_process(COMMAND dpkg-query -S ${VESTORN_LIBARCHIVE_FILE}
    OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND owner MATCHES "^([^:, ]+)(:[^:, ]+)?:")
    set(libarchive_package ${CMAKE_MATCH_1})
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${libarchive_package}
      OUTPUT_VARIABLE libarchive_version ERROR_QUIET)
    string(REGEX REPLACE "-[^-]*$" "" libarchive_version "${libarchive_version}")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${libarchive_package} (>= ${libarchive_version})")
  endif()
endif()
set(CPACK_PACKAGE_DESCRIPTION "vestorn is a small desktop window that opens a KML file, shows its text and
the CSV rows of its Placemarks (one row per point, one per vertex of a line),
and saves the rows as a CSV file.

kml2csv converts KML files to CSV on the command line, for batch work and
pipelines, with the same engine and the same bytes as the window.")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vestorn-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # What the installer (scripts/build-msi) says of the program, its maker and
  # its licence.
  string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first)
  string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  set(VESTORN_MSI_SUMMARY "${first}${rest}")
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/vestorn.wxi.in
    ${CMAKE_BINARY_DIR}/vestorn.wxi @ONLY)
else()
  set(CPACK_GENERATOR DEB)
endif()

include(CPack)
