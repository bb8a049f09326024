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
