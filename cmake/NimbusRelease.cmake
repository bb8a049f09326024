# Release build settings.
#
# NIMBUS_UPDATE_PUBLIC_KEY: the Ed25519 public key (64 hex digits) that update lists must be signed
# for. The default is the development key; release builds take the public half of the maintainers'
# release key (nimbus-update-sign keygen / pubkey prints it), see the README.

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
configure_file(cmake/UpdatePublicKey.h.in "${CMAKE_BINARY_DIR}/generated/UpdatePublicKey.h" @ONLY)
