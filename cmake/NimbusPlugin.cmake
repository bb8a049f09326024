# The plug-in: VST3, LV2 and Standalone wrappers around nimbus_core.
# The codes and the LV2 URI are stored in hosts' sessions: never change them.

juce_add_plugin(NimbusVocals
    PRODUCT_NAME "Aerolume Nimbus Vocal Effect"
    COMPANY_NAME "Orvane"
    COMPANY_WEBSITE "https://${NIMBUS_WEB_HOST}"
    BUNDLE_ID "com.orvane.nimbusvocals"
    VERSION "${NIMBUS_VERSION}"
    PLUGIN_MANUFACTURER_CODE Orvn
    PLUGIN_CODE Nmbv
    FORMATS VST3 LV2 Standalone
    LV2URI "${NIMBUS_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    NEEDS_CURL TRUE
    VST3_CATEGORIES Fx Reverb
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_link_libraries(NimbusVocals PRIVATE nimbus_core)
# Debian's JUCE falls back to the bare product name as the LV2 URI (which hosts
# resolve against the bundle's path) unless the URI is defined for the wrappers.
target_compile_definitions(NimbusVocals PUBLIC JucePlugin_LV2URI="${NIMBUS_LV2_URI}")

# LV2 hosts such as Ardour keep their own copy of a patch property and never
# read the plug-in's value back, and the framework's LV2 client offers nothing
# else. The bridge in plugin/lv2 takes the client's entry points (renamed here),
# puts one control port per parameter in front of it, and rewrites the bundle's
# data for those ports while the build writes it (the client's data writer runs
# through the bridge's descriptor as a post-build step).
set(NIMBUS_LV2_CLIENT_SOURCE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp")
set_source_files_properties("${NIMBUS_LV2_CLIENT_SOURCE}" PROPERTIES COMPILE_DEFINITIONS
    "lv2_descriptor=nimbus_juce_lv2_descriptor;lv2ui_descriptor=nimbus_juce_lv2ui_descriptor")
file(GLOB NIMBUS_LV2_BRIDGE_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/plugin/lv2/*.cpp")
target_sources(NimbusVocals_LV2 PRIVATE ${NIMBUS_LV2_BRIDGE_SOURCES})
target_include_directories(NimbusVocals_LV2 PRIVATE "${CMAKE_SOURCE_DIR}")

# A plug-in shares the host's process with other plug-ins, often built on
# other versions of the framework: it exports its format's entry points and
# nothing else, or the dynamic linker may bind one plug-in's calls into
# another's copy of the framework (or the product code into its other format).
foreach(format VST3 LV2 Standalone)
    target_link_options(NimbusVocals_${format} PRIVATE "LINKER:--exclude-libs,ALL")
endforeach()
