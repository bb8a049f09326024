# The window's pictures and fonts: every *.png, *.jpg and *.ttf directly in
# resources/, embedded as the framework's BinaryData table and looked up by
# file name (editor/Resources.cpp). Files that arrive later are picked up at
# the next build; while there are none the window runs on its fallbacks (a
# gradient sky, the default typeface).

file(GLOB NIMBUS_RESOURCE_FILES CONFIGURE_DEPENDS
     "${CMAKE_SOURCE_DIR}/resources/*.png"
     "${CMAKE_SOURCE_DIR}/resources/*.jpg"
     "${CMAKE_SOURCE_DIR}/resources/*.ttf")

if(NIMBUS_RESOURCE_FILES)
    juce_add_binary_data(nimbus_resources SOURCES ${NIMBUS_RESOURCE_FILES})
    # The generator's step depends only on the list of files; a file whose
    # bytes change must regenerate the table too.
    add_custom_command(
        OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_nimbus_resources/JuceLibraryCode/BinaryData1.cpp"
        APPEND DEPENDS ${NIMBUS_RESOURCE_FILES})
    target_compile_definitions(nimbus_resources INTERFACE NIMBUS_HAS_RESOURCES=1)
else()
    add_library(nimbus_resources INTERFACE)
    target_compile_definitions(nimbus_resources INTERFACE NIMBUS_HAS_RESOURCES=0)
endif()

if(TARGET nimbus_editor)
    target_link_libraries(nimbus_editor PUBLIC nimbus_resources)
    target_link_libraries(nimbus_core PUBLIC nimbus_resources)
endif()
