# Compiles through ccache when it is installed, with paths taken relative to the source tree so
# that every clone and build folder on the machine shares one cache.
if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(OCNP_CCACHE ccache)
  if(OCNP_CCACHE)
    get_filename_component(_ocnp_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
    set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${_ocnp_root} CCACHE_NOHASHDIR=1 ${OCNP_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  endif()
endif()
