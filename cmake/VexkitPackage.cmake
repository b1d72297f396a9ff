# Debian packages of the install (`make package`, CPack): the library, its
# development files, the programs and the bundled data, one package each.
set(vexkit_packages runtime libvexkit-x11-0 dev libvexkit-dev programs vexkit data vexkit-data)
if(TARGET _vexkit)
  list(APPEND vexkit_packages python python3-vexkit)
endif()

# Debian's changelog of the packages, compressed as Debian wants it (no name,
# no time in the gzip header, so the packages are reproducible).
set(deb_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/cmake/debian-changelog
  OUTPUT_FILE ${deb_changelog})

# Each package carries the licences in its own doc directory, as Debian wants.
set(i 0)
list(LENGTH vexkit_packages n)
while(i LESS n)
  list(GET vexkit_packages ${i} component)
  math(EXPR j "${i} + 1")
  list(GET vexkit_packages ${j} package)
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian-copyright RENAME copyright DESTINATION ${doc}
    COMPONENT ${component})
  install(FILES ${deb_changelog} DESTINATION ${doc} COMPONENT ${component})
  string(TOUPPER ${component} up)
  set(CPACK_DEBIAN_${up}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${up}_FILE_NAME DEB-DEFAULT)
  math(EXPR i "${i} + 2")
endwhile()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.md
  ${PROJECT_SOURCE_DIR}/data/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libvexkit-x11-0 COMPONENT runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexkit)
set(CPACK_PACKAGE_VENDOR "the vexkit developers")
set(CPACK_PACKAGE_CONTACT "vexkit developers <vexkit-devel@vexkit.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Qt widgets for interactive seismology plots and maps")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev programs data)
if(TARGET _vexkit)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs need the library of the libvexkit0 package: dpkg-shlibdeps finds
# it in the build tree, and the dependency on that package comes from the
# component dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src/lib/qt/vexkit)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# ldconfig through dpkg's trigger rather than maintainer scripts.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/triggers)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
if(VEXKIT_QT EQUAL 6)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qt6-base-dev, zlib1g-dev")
else()
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qtbase5-dev, zlib1g-dev")
endif()
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Qt widgets for interactive seismology plots and maps (library)\n"
  "libvexkit_x11 draws events, origins, magnitudes, focal-mechanism\n"
  "beachballs, station detections, coastlines, borders, rivers and relief\n"
  "on equidistant, Mercator and geographic projections, refreshed live\n"
  "from a CSS3.0 event database.")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Qt widgets for seismology plots and maps (development files)\n"
  "Headers, the CMake package (find_package(vexkit)) and the pkg-config\n"
  "file vexkit.pc.")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
  "Event map viewer and catalogue tools for CSS3.0 event databases\n"
  "vexeventmap (the event map viewer), vexplot, gxevimport (QuakeML,\n"
  "GeoJSON, CSV and FDSN catalogues into CSS3.0), gxevfeed (live feeds)\n"
  "and gxmconvert (map data).")
set(CPACK_COMPONENT_DATA_DESCRIPTION
  "Map data and sample database for vexkit\n"
  "World imagery, GSHHG coastlines, borders and rivers as .gxm files, and\n"
  "a sample CSS3.0 database made from a public USGS catalogue.")
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_PROGRAMS_DEPENDS runtime data)
if(TARGET _vexkit)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "Python interface to vexkit: seismology maps and catalogues\n"
    "The module vexkit reads CSS3.0 event databases into numpy arrays, renders\n"
    "the event map to arrays or PNG, SVG and PDF files, computes Mc and b, and\n"
    "(vexkit.qt) puts the live event map into PyQt5 programs.")
  set(CPACK_COMPONENT_PYTHON_DEPENDS runtime data)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  math(EXPR next_minor_number "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor_number}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pyqt5")
endif()
set(CPACK_PACKAGE_FILE_NAME vexkit)
include(CPack)
