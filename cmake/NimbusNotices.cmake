# Third-party notices.
#
# 1. The notices text is embedded as a resource table of its own,
#    OrvNoticesData, holding exactly THIRD-PARTY-NOTICES.txt.
# 2. At the end of configuration the build writes the list of third-party
#    parts it links or embeds to generated/third-party-components.txt; the
#    notices tests check that every entry has a section in the text, so a
#    dependency added without its notice fails them.

juce_add_binary_data(nimbus_notices_data
    HEADER_NAME OrvNoticesData.h
    NAMESPACE OrvNoticesData
    SOURCES "${CMAKE_SOURCE_DIR}/resources/notices/THIRD-PARTY-NOTICES.txt")

if(TARGET nimbus_notices)
    target_link_libraries(nimbus_notices PUBLIC nimbus_notices_data)
endif()
target_link_libraries(nimbus_core PUBLIC nimbus_notices_data)

# Libraries taken from the operating system that need no notice where they
# stay shared: the framework's image codecs (Debian's JUCE links the system
# zlib, libpng and libjpeg instead of compiling in its own copies) and the C
# runtime's parts. The framework modules' own platform libraries (FreeType,
# ALSA, X11) are not listed because the walk below stops at them. Where the
# portable build links libraries statically, its "static" entries name them
# and always need a notice.
set(NIMBUS_OS_LIBRARIES ZLIB PNG JPEG libpng libjpeg rt dl pthread m)

# The archives the portable build links into the shipped binaries (recorded by
# cmake/NimbusRelease.cmake), by the component their notice names:
# "archive|component|variable holding its version where CMake knows it".
# Other versions come from the Debian package that installed the archive. An
# archive missing here is listed under its own name, so a static library added
# without a notice fails the notices tests.
set(NIMBUS_STATIC_COMPONENTS
    "librubberband.a|Rubber Band Library|NIMBUS_RUBBERBAND_VERSION"
    "libsodium.a|libsodium|NIMBUS_SODIUM_VERSION"
    "libfreetype.a|FreeType|"      # pkg-config has the libtool number (24.x)
    "libpng16.a|libpng|PNG_VERSION_STRING"
    "libpng.a|libpng|PNG_VERSION_STRING"
    "libjpeg.a|libjpeg-turbo|"     # CMake's JPEG_VERSION is the ABI (62)
    "libz.a|zlib|ZLIB_VERSION_STRING"
    "libbrotlidec.a|Brotli|"
    "libbrotlicommon.a|Brotli|"
    "libstdc++.a|libstdc++|"
    "libgcc.a|libgcc|")

# Parts compiled or embedded into the plug-in that no link line shows. Keep
# this list true by hand; each entry needs a section in the notices.
set(NIMBUS_EMBEDDED_THIRD_PARTY
    "ported|Airwindows"     # airwindows/: the five hosted effects are ports
    "typeface|DM Sans"      # the window's typeface, embedded from resources/
    "typeface|EB Garamond") # the AEROLUME logo letters are outlines of its glyphs

# The roots of the walk: what ships (the plug-in) and the product library.
set(NIMBUS_PRODUCT_TARGETS NimbusVocals nimbus_core)

function(_nimbus_pkgconfig_entries prefix out)
    set(entries)
    if(${prefix}_MODULE_NAME)
        list(APPEND entries "pkg-config|${${prefix}_MODULE_NAME}|${${prefix}_VERSION}")
    else()
        # A target made from several modules: <prefix>_<module>_MODULE_NAME each.
        get_cmake_property(cached CACHE_VARIABLES)
        foreach(var IN LISTS cached)
            if(var MATCHES "^${prefix}_(.+)_MODULE_NAME$" AND ${var})
                list(APPEND entries "pkg-config|${${var}}|${${prefix}_${CMAKE_MATCH_1}_VERSION}")
            endif()
        endforeach()
    endif()
    set(${out} ${entries} PARENT_SCOPE)
endfunction()

# Collects entries "kind|name|version" for one link item and what it links.
function(_nimbus_walk_link_item item)
    if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
        set(item "${CMAKE_MATCH_1}")
    endif()
    if(item STREQUAL "" OR item MATCHES "^\\$<" OR item MATCHES "^-W")
        return()
    endif()
    get_property(seen GLOBAL PROPERTY NIMBUS_WALK_SEEN)
    if(item IN_LIST seen)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY NIMBUS_WALK_SEEN "${item}")

    set(entries)
    if(item MATCHES "^PkgConfig::(.+)$")
        _nimbus_pkgconfig_entries("${CMAKE_MATCH_1}" entries)
    elseif(item MATCHES "^(juce::)?pkgconfig_(.+)$")
        _nimbus_pkgconfig_entries("${CMAKE_MATCH_2}" entries)
    elseif(item MATCHES "^(juce::)?juce_")
        # A framework module or helper: the framework, with whatever platform
        # libraries it takes from the operating system itself.
        set(entries "framework|JUCE|${JUCE_VERSION}")
    elseif(TARGET "${item}")
        get_target_property(imported "${item}" IMPORTED)
        if(imported AND item MATCHES "^([A-Za-z0-9_]+)::")
            set(package "${CMAKE_MATCH_1}")
            set(version "${${package}_VERSION_STRING}")
            if(NOT version)
                set(version "${${package}_VERSION}")
            endif()
            set(entries "package|${package}|${version}")
        else()
            get_target_property(type "${item}" TYPE)
            set(children)
            if(NOT type STREQUAL "INTERFACE_LIBRARY")
                get_target_property(linked "${item}" LINK_LIBRARIES)
                if(linked)
                    list(APPEND children ${linked})
                endif()
            endif()
            get_target_property(interface "${item}" INTERFACE_LINK_LIBRARIES)
            if(interface)
                list(APPEND children ${interface})
            endif()
            foreach(child IN LISTS children)
                _nimbus_walk_link_item("${child}")
            endforeach()
        endif()
    else()
        # A bare library name, path or flag.
        get_filename_component(name "${item}" NAME_WE)
        string(REGEX REPLACE "^-l" "" name "${name}")
        string(REGEX REPLACE "^lib" "" name "${name}")
        set(entries "library|${name}|")
    endif()
    set_property(GLOBAL APPEND PROPERTY NIMBUS_WALK_ENTRIES ${entries})
endfunction()

# The upstream version of the Debian package that installed a file, e.g.
# "1:2.1.5-2" -> "2.1.5"; empty where dpkg is missing or does not know it.
function(_nimbus_debian_version file out)
    set(version "")
    find_program(NIMBUS_DPKG_QUERY dpkg-query)
    if(NIMBUS_DPKG_QUERY)
        file(REAL_PATH "${file}" real)
        execute_process(COMMAND "${NIMBUS_DPKG_QUERY}" --search "${real}"
                        OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
        if(NOT failed AND owner MATCHES "^([^ :,]+(:[a-z0-9]+)?): ")
            execute_process(COMMAND "${NIMBUS_DPKG_QUERY}" --show "--showformat=\${Version}" "${CMAKE_MATCH_1}"
                            OUTPUT_VARIABLE debian ERROR_QUIET RESULT_VARIABLE failed)
            if(NOT failed AND debian MATCHES "^([0-9]+:)?([0-9]+(\\.[0-9]+)*)")
                set(version "${CMAKE_MATCH_2}")
            endif()
        endif()
    endif()
    set(${out} "${version}" PARENT_SCOPE)
endfunction()

# Entries "static|component|version" for the archives linked statically.
function(_nimbus_static_entries out)
    get_property(archives GLOBAL PROPERTY NIMBUS_STATIC_ARCHIVES)
    list(REMOVE_DUPLICATES archives)
    set(entries)
    foreach(archive IN LISTS archives)
        get_filename_component(file "${archive}" NAME)
        string(REGEX REPLACE "\\.a$" "" component "${file}")
        set(version_variable "")
        foreach(known IN LISTS NIMBUS_STATIC_COMPONENTS)
            string(REPLACE "|" ";" fields "${known}")
            list(GET fields 0 known_file)
            if(known_file STREQUAL file)
                list(GET fields 1 component)
                list(GET fields 2 version_variable)
            endif()
        endforeach()
        set(version "")
        if(version_variable)
            set(version "${${version_variable}}")
        endif()
        if(NOT version)
            _nimbus_debian_version("${archive}" version)
        endif()
        list(APPEND entries "static|${component}|${version}")
    endforeach()
    set(${out} ${entries} PARENT_SCOPE)
endfunction()

function(nimbus_write_third_party_list)
    set_property(GLOBAL PROPERTY NIMBUS_WALK_SEEN)
    set_property(GLOBAL PROPERTY NIMBUS_WALK_ENTRIES)
    foreach(target IN LISTS NIMBUS_PRODUCT_TARGETS)
        if(TARGET ${target})
            _nimbus_walk_link_item(${target})
        endif()
    endforeach()
    get_property(entries GLOBAL PROPERTY NIMBUS_WALK_ENTRIES)

    # The plug-in formats compile the framework's copies of their SDKs.
    set(formats_known 0)
    if(TARGET NimbusVocals)
        set(formats_known 1)
        get_target_property(formats NimbusVocals JUCE_FORMATS)
        set(format_types "${JUCE_MODULES_DIR}/juce_audio_processors/format_types")
        if("VST3" IN_LIST formats)
            file(STRINGS "${format_types}/VST3_SDK/pluginterfaces/vst/vsttypes.h" line
                 REGEX "define kVstVersionString" LIMIT_COUNT 1)
            string(REGEX MATCH "[0-9]+(\\.[0-9]+)+" version "${line}")
            list(APPEND entries "format|VST3|${version}")
        endif()
        if("LV2" IN_LIST formats)
            file(STRINGS "${format_types}/LV2_SDK/lv2/lv2/core/meta.ttl" line
                 REGEX "doap:revision" LIMIT_COUNT 1)
            string(REGEX MATCH "[0-9]+(\\.[0-9]+)+" version "${line}")
            list(APPEND entries "format|LV2|${version}")
        endif()
    endif()

    # Runs after nimbus_make_portable() (the last call of the top-level list
    # file), so the static archives are known here.
    set(portable 0)
    if(NIMBUS_PORTABLE_BINARIES AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
        set(portable 1)
        _nimbus_static_entries(static)
        list(APPEND entries ${static})
    endif()

    foreach(entry IN LISTS NIMBUS_EMBEDDED_THIRD_PARTY)
        list(APPEND entries "${entry}|")
    endforeach()

    file(GLOB_RECURSE fonts LIST_DIRECTORIES false CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/resources/*.ttf" "${CMAKE_SOURCE_DIR}/resources/*.otf")
    foreach(font IN LISTS fonts)
        get_filename_component(name "${font}" NAME)
        list(APPEND entries "font|${name}|")
    endforeach()

    list(REMOVE_DUPLICATES entries)
    set(text "# kind\tname\tversion\tneeds a notice (generated by cmake/NimbusNotices.cmake)\n")
    string(APPEND text "formats-known\t${formats_known}\n")
    string(APPEND text "portable\t${portable}\n")
    foreach(entry IN LISTS entries)
        string(REPLACE "|" ";" fields "${entry}")
        list(GET fields 0 kind)
        list(GET fields 1 name)
        list(GET fields 2 version)
        set(needed 1)
        if(NOT kind STREQUAL "static" AND name IN_LIST NIMBUS_OS_LIBRARIES)
            set(needed 0)
        endif()
        string(APPEND text "${kind}\t${name}\t${version}\t${needed}\n")
    endforeach()
    file(WRITE "${CMAKE_BINARY_DIR}/generated/third-party-components.txt" "${text}")
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL nimbus_write_third_party_list)
