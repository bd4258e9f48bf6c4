# cmake --install: the shared library, the public headers under include/bptsegment/, an exported
# CMake package (find_package(bptsegment), target bptsegment::bptsegment), a pkg-config file and,
# with Java on, the library jar and the tools jar under share/java/.
include(CMakePackageConfigHelpers)

set(BPT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/bptsegment)

install(TARGETS bptsegment EXPORT bptsegmentTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The public headers: the classes and functions the library exports (BPT_API) and the headers
# they include, nothing else. The fast routes, the stages' internals, the facade's detail, the
# JNI helpers and the other bpt:: helpers stay in the source tree. The headers keep the folders of
# src/, whose includes name them ("common/progress.h"); the consumer test compiles each one alone
# against the install.
set(BPT_PUBLIC_HEADERS
  common/errormsg.h
  common/export.h
  common/progress.h
  common/route.h
  common/version.h
  storage/t_array.h
  storage/s_imagestorage.h
  storage/s_cimagestorage.h
  storage/s_regionstorage.h
  tree/cbinarytree.h
  rsst/m_rsst.h
  rsst/offline/crsstmapping.h
  refined/crefinedsegmentation.h
  interactive/csemiautimgseg.h
  segmenter/presegmentation.h
  segmenter/bptsegmenter.h
)
foreach(BPT_HEADER IN LISTS BPT_PUBLIC_HEADERS)
  cmake_path(GET BPT_HEADER PARENT_PATH BPT_HEADER_FOLDER)
  install(FILES src/${BPT_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bptsegment/${BPT_HEADER_FOLDER})
endforeach()
install(EXPORT bptsegmentTargets NAMESPACE bptsegment:: DESTINATION ${BPT_CMAKE_DIR})

configure_package_config_file(cmake/bptsegmentConfig.cmake.in ${PROJECT_BINARY_DIR}/generated/bptsegmentConfig.cmake
  INSTALL_DESTINATION ${BPT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/generated/bptsegmentConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/generated/bptsegmentConfig.cmake
  ${PROJECT_BINARY_DIR}/generated/bptsegmentConfigVersion.cmake DESTINATION ${BPT_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so that an install under any
# --prefix (or a copy of it) works.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(BPT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH BPT_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  set(BPT_PC_PREFIX "\${pcfiledir}/${BPT_PC_UP}")
endif()
configure_file(cmake/bptsegment.pc.in ${PROJECT_BINARY_DIR}/generated/bptsegment.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/generated/bptsegment.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(BPT_BUILD_JAVA)
  # The tools jar names bptsegment.jar on its Class-Path: the two stay side by side.
  install(FILES ${PROJECT_BINARY_DIR}/java/bptsegment.jar ${PROJECT_BINARY_DIR}/java/bptsegment-tools.jar
    DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
endif()
