# The JUCE modules the product uses, compiled once into one static library.
# JUCE modules are interface libraries that compile their sources into every
# target that links them; linking them privately here and re-exporting their
# include paths and definitions keeps a single copy of the framework.

pkg_check_modules(NIMBUS_CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

# Debian's JUCE ships without its bundled codecs: use the system zlib, libpng
# and libjpeg; FLAC and Ogg are not needed (the renderer reads and writes WAV).
set(NIMBUS_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=${NIMBUS_CURL_LAZILY}
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_JACK=0)

set(NIMBUS_JUCE_MODULES
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_audio_formats
    juce::juce_audio_devices
    juce::juce_dsp
    juce::juce_gui_extra
    juce::juce_cryptography)

function(nimbus_juce_library target)
    add_library(${target} STATIC)
    target_link_libraries(${target}
        PRIVATE ${NIMBUS_JUCE_MODULES}
        PUBLIC juce::juce_recommended_config_flags juce::juce_recommended_warning_flags
               PkgConfig::NIMBUS_CURL ZLIB::ZLIB PNG::PNG JPEG::JPEG)
    target_compile_definitions(${target} PUBLIC ${NIMBUS_JUCE_DEFINITIONS} ${ARGN})
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    # The product never builds with -ffast-math: the NaN guards must survive.
    target_compile_options(${target} PUBLIC -fno-fast-math)
endfunction()

# What a host of plug-ins needs; never in the plug-in itself.
set(NIMBUS_JUCE_HOSTING_DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1)

if(NOT NIMBUS_BUILD_PLUGIN AND NIMBUS_PLUGIN_ARTEFACTS)
    # This tree hosts another tree's plug-in: one framework build serves both.
    nimbus_juce_library(nimbus_juce ${NIMBUS_JUCE_HOSTING_DEFINITIONS})
else()
    nimbus_juce_library(nimbus_juce)
endif()
