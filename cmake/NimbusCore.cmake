# All product code lives in one static library, nimbus_core. Each source folder
# is an object library of its own so that a folder's tests can link just the
# folders it needs; nimbus_core is their union.

configure_file(cmake/BuildInfo.h.in "${CMAKE_BINARY_DIR}/generated/BuildInfo.h" @ONLY)

pkg_check_modules(NIMBUS_RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
pkg_check_modules(NIMBUS_SODIUM REQUIRED IMPORTED_TARGET libsodium)

# folder -> object library name; order is dependency order
set(NIMBUS_AREAS
    airwindows:nimbus_airwindows
    dsp/hall:nimbus_hall
    dsp:nimbus_dsp
    processor:nimbus_processor
    state:nimbus_state
    midi:nimbus_midi
    update:nimbus_update
    notices:nimbus_notices
    editor:nimbus_editor)

add_library(nimbus_core STATIC)
target_include_directories(nimbus_core PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
target_link_libraries(nimbus_core PUBLIC nimbus_juce PkgConfig::NIMBUS_RUBBERBAND PkgConfig::NIMBUS_SODIUM)

set(NIMBUS_AREA_TARGETS)
foreach(entry IN LISTS NIMBUS_AREAS)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 name)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
    if(NOT sources)
        continue()
    endif()
    add_library(${name} OBJECT ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${name} PUBLIC nimbus_juce PkgConfig::NIMBUS_RUBBERBAND PkgConfig::NIMBUS_SODIUM)
    target_sources(nimbus_core PRIVATE $<TARGET_OBJECTS:${name}>)
    list(APPEND NIMBUS_AREA_TARGETS ${name})
endforeach()
