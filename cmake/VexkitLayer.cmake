# Platform-layer pieces are object libraries: their objects go into
# libvexkit_x11 and, for programs and tests that do not use the widgets,
# straight into those executables.
function(vexkit_platform_layer name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} OBJECT ${sources} ${headers})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${VEXKIT_INCLUDE_INSTALL_DIR}>)
  target_compile_options(${name} PRIVATE ${VEXKIT_WARNINGS})
  # Headers ending in _p.h are internal: used inside the tree, never installed.
  list(FILTER headers EXCLUDE REGEX "_p\\.h$")
  install(FILES ${headers} DESTINATION ${VEXKIT_INCLUDE_INSTALL_DIR} COMPONENT dev)
endfunction()
