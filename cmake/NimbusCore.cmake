# All product code lives in one static library, nimbus_core. Each source folder
# is an object library of its own that links only the folders it uses, so that
# a folder's tests can link just what they need and the layering is enforced by
# the build: a folder compiles against an include root that holds only itself
# (and, through its links, the folders below it), so an include of a folder it
# does not depend on fails to compile.

configure_file(cmake/BuildInfo.h.in "${CMAKE_BINARY_DIR}/generated/BuildInfo.h" @ONLY)

pkg_check_modules(NIMBUS_RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
pkg_check_modules(NIMBUS_SODIUM REQUIRED IMPORTED_TARGET libsodium)

add_library(nimbus_core STATIC)
target_include_directories(nimbus_core PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
target_link_libraries(nimbus_core PUBLIC nimbus_juce)

set(NIMBUS_AREA_TARGETS)

# nimbus_area(<target> <folder> [DEPS <area targets>] [LIBS <other libraries>])
function(nimbus_area name folder)
    cmake_parse_arguments(AREA "" "" "DEPS;LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
    if(NOT sources)
        return()
    endif()

    # layers/<target>/<folder> -> the source folder: the only project headers
    # this target sees besides those of the areas it links.
    set(root "${CMAKE_BINARY_DIR}/layers/${name}")
    get_filename_component(parent "${root}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)

    add_library(${name} OBJECT ${sources})
    target_include_directories(${name} PUBLIC "${root}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${name} PUBLIC nimbus_juce ${AREA_DEPS} ${AREA_LIBS})
    if(AREA_LIBS)
        target_link_libraries(nimbus_core PUBLIC ${AREA_LIBS})
    endif()
    target_sources(nimbus_core PRIVATE $<TARGET_OBJECTS:${name}>)
    set(NIMBUS_AREA_TARGETS ${NIMBUS_AREA_TARGETS} ${name} PARENT_SCOPE)
endfunction()

# From the bottom up; each area names the areas it includes.
nimbus_area(nimbus_airwindows airwindows)
nimbus_area(nimbus_hall dsp/hall)
nimbus_area(nimbus_dsp dsp DEPS nimbus_airwindows nimbus_hall LIBS PkgConfig::NIMBUS_RUBBERBAND)
nimbus_area(nimbus_state state)
nimbus_area(nimbus_midi midi DEPS nimbus_state)
nimbus_area(nimbus_processor processor DEPS nimbus_dsp nimbus_state nimbus_midi)
nimbus_area(nimbus_update update LIBS PkgConfig::NIMBUS_SODIUM)
nimbus_area(nimbus_notices notices)
set(nimbus_editor_deps nimbus_processor)
foreach(optional nimbus_update nimbus_notices)
    if(TARGET ${optional})
        list(APPEND nimbus_editor_deps ${optional})
    endif()
endforeach()
nimbus_area(nimbus_editor editor DEPS ${nimbus_editor_deps})
include(cmake/NimbusResources.cmake)
