# Release build settings.
#
# NIMBUS_UPDATE_PUBLIC_KEY: the Ed25519 public key (64 hex digits) that update lists must be signed
# for. The default is the development key; release builds take the public half of the maintainers'
# release key (nimbus-update-sign keygen / pubkey prints it), see the README.
# NIMBUS_WEB_HOST (set in the top CMakeLists.txt): the maker's web host. Its default is a reserved
# name that never resolves; release builds name the real one (scripts/package.sh --web-host).

set(NIMBUS_DEVELOPMENT_UPDATE_KEY "e7af96c415748dc1e11c1d82b9cccf0f0ed27f7f7ddfa5b80429f5f4d330fe0f")
set(NIMBUS_UPDATE_PUBLIC_KEY "${NIMBUS_DEVELOPMENT_UPDATE_KEY}" CACHE STRING
    "Ed25519 public key of the update list signing key (64 hex digits)")
string(STRIP "${NIMBUS_UPDATE_PUBLIC_KEY}" NIMBUS_UPDATE_PUBLIC_KEY)
string(TOLOWER "${NIMBUS_UPDATE_PUBLIC_KEY}" NIMBUS_UPDATE_PUBLIC_KEY)
if(NOT NIMBUS_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "NIMBUS_UPDATE_PUBLIC_KEY must be 64 hex digits")
endif()
string(LENGTH "${NIMBUS_UPDATE_PUBLIC_KEY}" nimbus_key_length)
if(NOT nimbus_key_length EQUAL 64)
    message(FATAL_ERROR "NIMBUS_UPDATE_PUBLIC_KEY must be 64 hex digits")
endif()
if(NIMBUS_UPDATE_PUBLIC_KEY STREQUAL NIMBUS_DEVELOPMENT_UPDATE_KEY)
    message(STATUS "Update list key: the development key (not for published releases)")
else()
    message(STATUS "Update list key: ${NIMBUS_UPDATE_PUBLIC_KEY}")
endif()

# A bare host name: it is pasted into https:// addresses.
string(STRIP "${NIMBUS_WEB_HOST}" NIMBUS_WEB_HOST)
string(TOLOWER "${NIMBUS_WEB_HOST}" NIMBUS_WEB_HOST)
if(NOT NIMBUS_WEB_HOST MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
    message(FATAL_ERROR "NIMBUS_WEB_HOST must be a host name such as downloads.example.com (no scheme, port or path)")
endif()
if(NIMBUS_WEB_HOST MATCHES "(^|\\.)(example|invalid|localhost|test|local)$|^example\\.(com|net|org)$")
    message(STATUS "Web host: ${NIMBUS_WEB_HOST} (a reserved name: not for published releases)")
else()
    message(STATUS "Web host: ${NIMBUS_WEB_HOST}")
endif()
configure_file(cmake/UpdatePublicKey.h.in "${CMAKE_BINARY_DIR}/generated/UpdatePublicKey.h" @ONLY)

# A host that loads both plug-in binaries (VST3 and LV2) must get two independent copies of
# everything. GCC otherwise turns the framework's function-local statics into process-wide "unique"
# symbols, so the second binary to load binds to the first one's objects (its FFT engine list, its
# image formats...) and crashes once the first is gone. The sanitizer trees build no plug-in.
if(NOT NIMBUS_SANITIZE AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
endif()

# NIMBUS_PORTABLE_BINARIES: the shipped binaries (plug-ins, Standalone, renderer) depend only on what
# every Linux desktop has. Rubber Band Library, libsodium, FreeType (with libpng, zlib and Brotli),
# libpng, libjpeg, zlib and the C++ runtime are linked statically from Debian's static libraries,
# and libcurl is loaded when an update check first needs it instead of at load time. What remains
# dynamic: the C library (libc, libm; glibc 2.35 or later) and ALSA's libasound. Sanitizer builds keep
# the shared libraries.
if(NIMBUS_SANITIZE)
    set(nimbus_portable_default OFF)
else()
    set(nimbus_portable_default ON)
endif()
option(NIMBUS_PORTABLE_BINARIES "Link third-party libraries statically so the binaries run on any Linux desktop"
       ${nimbus_portable_default})

if(NIMBUS_PORTABLE_BINARIES AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(NIMBUS_CURL_LAZILY 1)
else()
    set(NIMBUS_CURL_LAZILY 0)
endif()

# Every archive linked into the shipped binaries, for the third-party notices (cmake/NimbusNotices.cmake
# names them in the list of third-party parts).
function(nimbus_record_static archive)
    set_property(GLOBAL APPEND PROPERTY NIMBUS_STATIC_ARCHIVES "${archive}")
endfunction()

# The static archive for a shared library path, e.g. /usr/lib/.../libpng16.so -> .../libpng16.a.
function(nimbus_static_twin shared out)
    get_filename_component(folder "${shared}" DIRECTORY)
    get_filename_component(name "${shared}" NAME)
    string(REGEX REPLACE "\\.so(\\.[0-9.]+)?$" ".a" name "${name}")
    find_file(nimbus_static_${name} NAMES "${name}" PATHS "${folder}" "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}" "/usr/lib"
              NO_DEFAULT_PATH)
    if(NOT nimbus_static_${name})
        message(FATAL_ERROR "NIMBUS_PORTABLE_BINARIES: Debian's static ${name} is missing (see scripts/setup.sh)")
    endif()
    nimbus_record_static("${nimbus_static_${name}}")
    set(${out} "${nimbus_static_${name}}" PARENT_SCOPE)
endfunction()

# Debian's libpng16.a and libjpeg.a reach the C library's stderr with position-dependent code; a
# copy of each with that reference renamed to nimbus_static_stderr (cmake/NimbusStaticStdio.cpp)
# links into shared objects. Returns the copy and the library that defines the pointer.
function(nimbus_stdio_safe_archive archive out)
    get_filename_component(name "${archive}" NAME)
    set(copy "${CMAKE_BINARY_DIR}/portable/${name}")
    if(NOT EXISTS "${copy}" OR "${archive}" IS_NEWER_THAN "${copy}")
        file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/portable")
        execute_process(COMMAND "${CMAKE_OBJCOPY}" --redefine-sym stderr=nimbus_static_stderr "${archive}" "${copy}"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "NIMBUS_PORTABLE_BINARIES: could not rewrite ${archive}")
        endif()
    endif()
    if(NOT TARGET nimbus_static_stdio)
        add_library(nimbus_static_stdio STATIC "${CMAKE_SOURCE_DIR}/cmake/NimbusStaticStdio.cpp")
        set_target_properties(nimbus_static_stdio PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    set(${out} "${copy};nimbus_static_stdio" PARENT_SCOPE)
endfunction()

# The static libraries that stand for one shared library, in link order; empty for libcurl (loaded at
# run time); the library itself when it stays shared.
function(nimbus_static_replacement library out)
    get_filename_component(name "${library}" NAME)
    if(name MATCHES "^libcurl\\.so")
        set(${out} "" PARENT_SCOPE)
    elseif(name MATCHES "^libfreetype\\.so")
        get_filename_component(folder "${library}" DIRECTORY)
        nimbus_static_twin("${folder}/libfreetype.so" result)
        nimbus_static_replacement("${folder}/libpng16.so" png)
        list(APPEND result ${png})
        foreach(part libz libbrotlidec libbrotlicommon)
            nimbus_static_twin("${folder}/${part}.so" path)
            list(APPEND result "${path}")
        endforeach()
        set(${out} "${result}" PARENT_SCOPE)
    elseif(name MATCHES "^lib(png16|png|jpeg)\\.so")
        nimbus_static_twin("${library}" path)
        nimbus_stdio_safe_archive("${path}" result)
        set(${out} "${result}" PARENT_SCOPE)
    elseif(name MATCHES "^lib(rubberband|sodium|z|brotlidec|brotlicommon)\\.so")
        nimbus_static_twin("${library}" path)
        set(${out} "${path}" PARENT_SCOPE)
    else()
        set(${out} "${library}" PARENT_SCOPE)
    endif()
endfunction()

# Called once every target exists: swaps the shared libraries of the imported and pkg-config targets
# for their static archives and links the C++ runtime statically into the shipped binaries.
function(nimbus_make_portable)
    if(NOT NIMBUS_PORTABLE_BINARIES OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()

    foreach(target IN ITEMS PkgConfig::NIMBUS_RUBBERBAND PkgConfig::NIMBUS_SODIUM PkgConfig::NIMBUS_CURL
                            juce::pkgconfig_juce_graphics_LINUX_DEPS juce::pkgconfig_JUCE_IMG_LINUX_DEPS
                            juce::pkgconfig_JUCE_CURL_LINUX_DEPS)
        if(NOT TARGET ${target})
            continue()
        endif()
        get_target_property(real ${target} ALIASED_TARGET)
        if(NOT real)
            set(real ${target})
        endif()
        get_target_property(libraries ${real} INTERFACE_LINK_LIBRARIES)
        set(swapped)
        foreach(library IN LISTS libraries)
            if(library MATCHES "\\.so(\\.[0-9.]+)?$")
                nimbus_static_replacement("${library}" replacement)
                list(APPEND swapped ${replacement})
            elseif(library)
                list(APPEND swapped "${library}")
            endif()
        endforeach()
        set_property(TARGET ${real} PROPERTY INTERFACE_LINK_LIBRARIES "${swapped}")
    endforeach()

    # Debian's framework modules name the system zlib by its plain name.
    foreach(module IN ITEMS juce_core juce_graphics juce_gui_basics juce_audio_formats)
        if(TARGET ${module})
            get_target_property(libraries ${module} INTERFACE_LINK_LIBRARIES)
            if(libraries AND "z" IN_LIST libraries)
                nimbus_static_twin("/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libz.so" zlib)
                list(TRANSFORM libraries REPLACE "^z$" "${zlib}")
                set_property(TARGET ${module} PROPERTY INTERFACE_LINK_LIBRARIES "${libraries}")
            endif()
        endif()
    endforeach()

    foreach(target IN ITEMS ZLIB::ZLIB PNG::PNG JPEG::JPEG)
        if(NOT TARGET ${target})
            continue()
        endif()
        foreach(property IN ITEMS IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_DEBUG)
            get_target_property(location ${target} ${property})
            if(location)
                nimbus_static_replacement("${location}" replacement)
                list(POP_FRONT replacement archive)
                set_property(TARGET ${target} PROPERTY ${property} "${archive}")
                if(replacement)
                    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${replacement})
                endif()
            endif()
        endforeach()
    endforeach()

    # The C++ runtime goes in too. --exclude-libs keeps the archives' own symbols out of the export
    # table; the template code the product instantiates from the runtime's headers is hidden by
    # nimbus_export_entry_points_only. The unwinder stays the system's (libgcc_s, which the C
    # library itself loads to cancel threads): a process must have one. JACK cancels a client's
    # audio thread when it closes, and the C library then unwinds it with libgcc_s; a private
    # static unwinder in the binary cannot read that unwinder's frames and aborts the host.
    set(private_archives libstdc++.a libgcc.a librubberband.a libsodium.a libfreetype.a libpng16.a libpng.a libjpeg.a libz.a
                         libbrotlidec.a libbrotlicommon.a)
    string(REPLACE ";" ":" private_archives "${private_archives}")
    set(runtime_static FALSE)
    foreach(target IN ITEMS NimbusVocals_VST3 NimbusVocals_LV2 NimbusVocals_Standalone nimbus-render)
        if(TARGET ${target})
            target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/cmake/NimbusStaticRandom.cpp")
            # -z now: every symbol bound at load time, so the whole GOT can be read-only.
            target_link_options(${target} PRIVATE -static-libstdc++ -shared-libgcc
                                "LINKER:--exclude-libs,${private_archives}" "LINKER:-z,relro,-z,now")
            set(runtime_static TRUE)
        endif()
    endforeach()
    if(runtime_static)
        foreach(runtime libstdc++.a libgcc.a)
            execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${runtime}
                            OUTPUT_VARIABLE archive OUTPUT_STRIP_TRAILING_WHITESPACE)
            nimbus_record_static("${archive}")
        endforeach()
    endif()
endfunction()

# A plug-in binary exports its format's entry points and nothing else. Hidden visibility and
# --exclude-libs do not reach everything: the standard library's headers give the std:: templates
# the product instantiates (std::vector<float*>::_M_realloc_insert...) default visibility, and a
# host that exports its own copies would bind them across the two, memory allocated by one
# operator new then freed by the other's operator delete. A version script makes everything else
# local. Called once the plug-in targets exist.
function(nimbus_export_entry_points_only)
    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()
    set(entry_points_VST3 GetPluginFactory ModuleEntry ModuleExit)
    set(entry_points_LV2 lv2_descriptor lv2ui_descriptor)
    foreach(format VST3 LV2)
        if(NOT TARGET NimbusVocals_${format})
            continue()
        endif()
        list(JOIN entry_points_${format} "; " names)
        set(script "${CMAKE_BINARY_DIR}/generated/exports-${format}.map")
        file(CONFIGURE OUTPUT "${script}" CONTENT "{\n  global: ${names};\n  local: *;\n};\n")
        target_link_options(NimbusVocals_${format} PRIVATE "LINKER:--version-script=${script}")
        set_property(TARGET NimbusVocals_${format} APPEND PROPERTY LINK_DEPENDS "${script}")
    endforeach()
endfunction()
