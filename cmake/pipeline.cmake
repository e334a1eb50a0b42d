# The setup's build pipeline (target tree).
#
#   1. the publication: datagen writes its data files and icons into PUB_DIR, and its
#      program "Qa[Atlas-2013].exe" is linked there
#   2. packer prepare: the stored payload items, their CRCs (generated/payload_crcs.h,
#      compiled into the engine), the payload table, and generated/payload.rc with a
#      placeholder of resource 1999
#   3. first link of the setup (placeholder 1999) -> packer fix -> packer derive: the
#      uninstaller image, which osslsigncode signs
#   4. packer extract-cert: the signature's WIN_CERTIFICATE record; packer script puts
#      it into generated/final/payload.rc as resource 1999
#   5. final link of the same objects with that resource script -> packer fix ->
#      packer check (the image derived from it equals the signed image byte for byte)
#      -> QuillmarkAtlasSetup.exe
#
# The shipped setup never carries the test variant's change counter: the engine's own
# (base/change_count.cpp) does nothing, and cmake/check_no_seam.cmake refuses a final
# setup that holds the counter's marker. The test variant is built by
# tests/seam/seam.cmake.
#
# packer check-imports refuses the uninstaller image (before it is signed), the final
# setup and the publication when their imports name a library that Windows does not map
# from its known-DLL list (tools/packer/import_check.h): the loader would take such a
# library from the folder the program was started from; or a function that Windows 2000
# does not export (tools/packer/windows2000_exports.h). packer check-flags refuses them
# without base relocations, DYNAMIC_BASE or TERMINAL_SERVER_AWARE, or with the
# relocations in the last section (tools/packer/header_flags.h).
#
# The test signing identity is made once in the build tree. A publisher's own
# certificate and key are given by the cache settings SIGNING_CERT and SIGNING_KEY
# (PEM files), and SIGNING_ROOT names the CA certificate the tests verify against.
#
# A publisher's own files: the cache setting PUBLICATION_DIR names a folder that holds
# exactly the files of resources/payload.manifest; the payload is then prepared from it
# instead of the generated sample publication (scripts/make-setup.sh sets it in a build
# folder of its own). Such a setup is signed with the publisher's certificate; the
# build's test certificate only when PUBLICATION_TEST_SIGNING is set, for a trial.
#
# The edition: EDITION_FILE (key = value lines, tools/packer/edition.h) gives the
# edition's values and AGREEMENT_FILE its agreement text (RTF); without them the
# values and the agreement are the sample edition's. The packer checks both when the
# tree is configured and writes generated/edition_values.h (the values, which
# base/build_constants.h includes, and the agreement's file for the resource
# script), generated/edition.cmake, generated/payload.manifest (the manifest's names
# with the edition's file-name prefix) and generated/setup.manifest (the application
# manifest with the edition's title and version).
#
# Signing the setup: with SIGN_SETUP the packed setup itself is signed as well, last,
# after the uninstaller image and resource 1999 are final, and the build checks again
# that the image derived from the signed setup equals the signed image.
# TIMESTAMP_URL names an RFC 3161 time-stamping authority that time-stamps both
# signatures (scripts/sign-file.sh signs).

set(GEN ${CMAKE_BINARY_DIR}/generated)
set(PUB_DIR ${CMAKE_BINARY_DIR}/publication)
set(SIGN_DIR ${CMAKE_BINARY_DIR}/signing)
file(MAKE_DIRECTORY ${GEN}/final ${PUB_DIR} ${SIGN_DIR})

if(NOT DEFINED PACKER OR NOT DEFINED DATAGEN)
  message(FATAL_ERROR "The target tree needs the host tools: configure the host tree, which passes PACKER and DATAGEN")
endif()

# --- 0. The edition ------------------------------------------------------------------------
set(EDITION_FILE "" CACHE FILEPATH "The edition's values (key = value lines); empty: the sample edition's")
set(AGREEMENT_FILE ${CMAKE_SOURCE_DIR}/resources/agreement.rtf CACHE FILEPATH "The edition's agreement text (RTF)")
if(EDITION_FILE AND NOT PUBLICATION_DIR)
  message(FATAL_ERROR "EDITION_FILE (${EDITION_FILE}) names an edition of its own, whose files PUBLICATION_DIR must name: "
    "the sample publication's files carry the sample edition's names")
endif()
execute_process(COMMAND ${PACKER} edition --edition "${EDITION_FILE}" --agreement ${AGREEMENT_FILE}
    --manifest ${CMAKE_SOURCE_DIR}/resources/payload.manifest --app-manifest ${CMAKE_SOURCE_DIR}/resources/setup.manifest
    --out-dir ${GEN}
  RESULT_VARIABLE edition_result ERROR_VARIABLE edition_error)
if(NOT edition_result EQUAL 0)
  message(FATAL_ERROR "${edition_error}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PACKER} ${AGREEMENT_FILE}
  ${CMAKE_SOURCE_DIR}/resources/setup.manifest)
if(EDITION_FILE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${EDITION_FILE})
endif()
include(${GEN}/edition.cmake)
set(PUB_PREFIX "${EDITION_FILE_PREFIX}")

set(SIGNING_CERT "" CACHE FILEPATH "Publisher's code-signing certificate (PEM); empty: a test certificate made in the build tree")
set(SIGNING_KEY "" CACHE FILEPATH "Private key of SIGNING_CERT (PEM)")
set(PUBLICATION_DIR "" CACHE PATH
  "Folder with the publication's files, named as in resources/payload.manifest; empty: the generated sample publication")
option(PUBLICATION_TEST_SIGNING "Sign a setup of PUBLICATION_DIR with the build's test certificate (a trial, never to be shipped)" OFF)
if(PUBLICATION_DIR)
  if(NOT IS_ABSOLUTE "${PUBLICATION_DIR}")
    message(FATAL_ERROR "PUBLICATION_DIR must be an absolute path, not ${PUBLICATION_DIR}")
  endif()
  if(NOT SIGNING_CERT AND NOT PUBLICATION_TEST_SIGNING)
    message(FATAL_ERROR "A setup of the files of PUBLICATION_DIR (${PUBLICATION_DIR}) is signed with the "
      "publisher's certificate: set SIGNING_CERT and SIGNING_KEY (and SIGNING_ROOT). To sign a trial setup "
      "with the build's test certificate instead, set PUBLICATION_TEST_SIGNING=ON; such a setup must not be shipped.")
  endif()
  if(SIGNING_CERT)
    message(STATUS "The setup carries the files of ${PUBLICATION_DIR}, signed with ${SIGNING_CERT}")
  else()
    message(STATUS "The setup carries the files of ${PUBLICATION_DIR}, signed with the build's TEST certificate (not for shipping)")
  endif()
endif()
find_program(OSSLSIGNCODE osslsigncode REQUIRED)
find_program(OPENSSL openssl REQUIRED)

# --- 1. The publication ----------------------------------------------------------------
set(PUB_DATA_FILES)
foreach(n 1 2 3 4 5 6 0)
  list(APPEND PUB_DATA_FILES "${PUB_DIR}/${PUB_PREFIX}${n}.dat")
endforeach()
add_custom_command(OUTPUT ${PUB_DATA_FILES}
  COMMAND ${DATAGEN} data ${PUB_DIR}
  DEPENDS ${DATAGEN}
  COMMENT "Generating the publication's data files"
  VERBATIM)
add_custom_command(OUTPUT ${PUB_DIR}/atlas.ico ${PUB_DIR}/atlas-uninstall.ico
  COMMAND ${DATAGEN} icons ${PUB_DIR}
  DEPENDS ${DATAGEN}
  COMMENT "Generating the publication's icons"
  VERBATIM)
add_custom_target(publication_data DEPENDS ${PUB_DATA_FILES} ${PUB_DIR}/atlas.ico ${PUB_DIR}/atlas-uninstall.ico)

add_executable(publication WIN32 ${CMAKE_SOURCE_DIR}/publication/app/main.cpp ${CMAKE_SOURCE_DIR}/publication/app/app.rc)
target_compile_options(publication PRIVATE ${WIN32_COMPILE_OPTIONS})
target_compile_definitions(publication PRIVATE NOMINMAX)
target_link_options(publication PRIVATE ${WIN32_LINK_OPTIONS} -mwindows)
use_win32_threads(publication)
target_include_directories(publication PRIVATE ${PUB_DIR})
set_target_properties(publication PROPERTIES OUTPUT_NAME "${PUB_PREFIX}" RUNTIME_OUTPUT_DIRECTORY ${PUB_DIR})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/publication/app/app.rc APPEND PROPERTY OBJECT_DEPENDS
  ${PUB_DIR}/atlas.ico ${PUB_DIR}/atlas-uninstall.ico)
add_dependencies(publication publication_data)
# The sample publication ships inside the sample setup: its imports are checked as the
# setup's are.
add_custom_command(TARGET publication POST_BUILD
  COMMAND ${PACKER} check-imports --in $<TARGET_FILE:publication>
  COMMAND ${PACKER} check-flags --in $<TARGET_FILE:publication>
  VERBATIM)
set(PUBLICATION_EXE ${PUB_DIR}/${PUB_PREFIX}.exe)

# --- 2. Payload preparation ------------------------------------------------------------
set(PAYLOAD_MANIFEST ${GEN}/payload.manifest)  # the edition's names (step 0)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/payload.manifest)
# The stored item files, by the ids of the manifest. The resource objects depend on
# them (and on resource 1999's file) directly: the scripts name the same paths when
# only the bytes change.
file(STRINGS ${PAYLOAD_MANIFEST} manifest_rows REGEX "^[0-9]+ ")
set(PAYLOAD_STORED_FILES)
foreach(row ${manifest_rows})
  string(REGEX MATCH "^[0-9]+" id "${row}")
  list(APPEND PAYLOAD_STORED_FILES ${GEN}/payload/${id}.bin)
endforeach()
set(PAYLOAD_OUTPUTS ${GEN}/payload_crcs.h ${GEN}/payload.rc ${GEN}/payload.table ${GEN}/placeholder.bin
  ${PAYLOAD_STORED_FILES})
if(PUBLICATION_DIR)
  # The packer checks the folder (every file of the manifest by its exact name, nothing
  # else) and lists what it read in a depfile, so the payload is prepared again when a
  # file in the folder changes, appears or goes.
  add_custom_command(OUTPUT ${PAYLOAD_OUTPUTS}
    COMMAND ${PACKER} prepare --manifest ${PAYLOAD_MANIFEST} --publication-dir ${PUBLICATION_DIR} --out-dir ${GEN}
    DEPENDS ${PACKER} ${PAYLOAD_MANIFEST}
    DEPFILE ${GEN}/payload.d
    COMMENT "Preparing the payload from ${PUBLICATION_DIR}"
    VERBATIM)
else()
  add_custom_command(OUTPUT ${PAYLOAD_OUTPUTS}
    COMMAND ${PACKER} prepare --manifest ${PAYLOAD_MANIFEST} --data-dir ${PUB_DIR} --out-dir ${GEN}
    DEPENDS ${PACKER} ${PAYLOAD_MANIFEST} ${PUB_DATA_FILES} publication
    COMMENT "Preparing the payload"
    VERBATIM)
endif()
add_custom_target(payload_prepare DEPENDS ${GEN}/payload_crcs.h ${GEN}/payload.rc)
add_dependencies(engine payload_prepare)
add_dependencies(shipped_engine payload_prepare)

# --- 3. First link, uninstaller image, signature -----------------------------------------
# Both links use the same entry object and the same engine; only resource 1999 differs.
add_library(setup_entry OBJECT ${CMAKE_SOURCE_DIR}/startup/entry.cpp)
target_link_libraries(setup_entry PRIVATE shipped_engine)
target_compile_options(setup_entry PRIVATE ${WIN32_COMPILE_OPTIONS})
use_win32_threads(setup_entry)

add_executable(setup_first WIN32 $<TARGET_OBJECTS:setup_entry> ${CMAKE_SOURCE_DIR}/resources/setup.rc)
target_link_libraries(setup_first PRIVATE shipped_engine)
use_win32_threads(setup_first)
target_link_options(setup_first PRIVATE ${WIN32_LINK_OPTIONS} ${SETUP_LINK_OPTIONS} -mwindows)
target_include_directories(setup_first PRIVATE ${GEN} ${CMAKE_SOURCE_DIR}/resources)
set_target_properties(setup_first PROPERTIES OUTPUT_NAME setup-first-link RUNTIME_OUTPUT_DIRECTORY ${SIGN_DIR})
# windres reports no dependencies: both resource objects depend on every file of
# resources/ (the dialogs, icons and banner that setup.rc includes), so that the two
# links never carry different ones.
file(GLOB SETUP_RESOURCE_INPUTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/resources/setup.rc APPEND PROPERTY OBJECT_DEPENDS
  ${GEN}/payload.rc ${GEN}/placeholder.bin ${PAYLOAD_STORED_FILES} ${GEN}/edition_values.h ${AGREEMENT_FILE}
  ${GEN}/setup.manifest ${SETUP_RESOURCE_INPUTS})

if(SIGNING_CERT)
  if(NOT SIGNING_KEY)
    message(FATAL_ERROR "SIGNING_CERT needs SIGNING_KEY")
  endif()
  set(SIGNER_CERT ${SIGNING_CERT})
  set(SIGNER_KEY ${SIGNING_KEY})
  set(SIGNER_OUTPUTS)
  # The root that the publisher's certificate chains to, for the tests' verification.
  set(SIGNING_ROOT "" CACHE FILEPATH "CA certificate (PEM) that SIGNING_CERT chains to; copied to signing/ca.pem")
  if(SIGNING_ROOT)
    configure_file(${SIGNING_ROOT} ${SIGN_DIR}/ca.pem COPYONLY)
    set(SIGNING_CA ${SIGN_DIR}/ca.pem)
  endif()
else()
  set(SIGNER_CERT ${SIGN_DIR}/signer.pem)
  set(SIGNER_KEY ${SIGN_DIR}/signer.key)
  set(SIGNER_OUTPUTS ${SIGN_DIR}/ca.pem ${SIGNER_CERT} ${SIGNER_KEY})
  add_custom_command(OUTPUT ${SIGNER_OUTPUTS}
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/make-test-certificate.sh ${SIGN_DIR} ${OPENSSL}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make-test-certificate.sh
    COMMENT "Making the test signing certificate")
  # The test CA, which the tests verify the uninstaller's signature against.
  set(SIGNING_CA ${SIGN_DIR}/ca.pem)
endif()

set(FIRST_SETUP ${SIGN_DIR}/setup-first.exe)
set(UNSIGNED_IMAGE ${SIGN_DIR}/uninstaller-unsigned.exe)
set(SIGNED_IMAGE ${SIGN_DIR}/uninstaller-signed.exe)
set(CERTIFICATE_RECORD ${SIGN_DIR}/certificate.bin)
add_custom_command(OUTPUT ${FIRST_SETUP} ${UNSIGNED_IMAGE}
  COMMAND ${PACKER} fix --table ${GEN}/payload.table --in $<TARGET_FILE:setup_first> --out ${FIRST_SETUP}
  COMMAND ${PACKER} derive --in ${FIRST_SETUP} --out ${UNSIGNED_IMAGE}
  COMMAND ${PACKER} check-imports --in ${UNSIGNED_IMAGE}
  COMMAND ${PACKER} check-flags --in ${UNSIGNED_IMAGE}
  DEPENDS ${PACKER} setup_first ${GEN}/payload.table
  COMMENT "Deriving the uninstaller image from the first link"
  VERBATIM)
set(TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping authority (URL) that time-stamps the signatures; empty: none")
option(SIGN_SETUP "Sign the packed setup itself as well (last)" OFF)
set(SIGN_FILE bash ${CMAKE_SOURCE_DIR}/scripts/sign-file.sh ${OSSLSIGNCODE} ${SIGNER_CERT} ${SIGNER_KEY})
add_custom_command(OUTPUT ${SIGNED_IMAGE} ${CERTIFICATE_RECORD}
  COMMAND ${SIGN_FILE} "${EDITION_SHORT_TITLE} Uninstall" ${UNSIGNED_IMAGE} ${SIGNED_IMAGE} "${TIMESTAMP_URL}"
  COMMAND ${PACKER} extract-cert --in ${SIGNED_IMAGE} --out ${CERTIFICATE_RECORD}
  DEPENDS ${PACKER} ${UNSIGNED_IMAGE} ${SIGNER_OUTPUTS} ${SIGNER_CERT} ${SIGNER_KEY}
    ${CMAKE_SOURCE_DIR}/scripts/sign-file.sh
  COMMENT "Signing the uninstaller image"
  VERBATIM)

# --- 4./5. Final link with the certificate record, check -----------------------------------
add_custom_command(OUTPUT ${GEN}/final/payload.rc
  COMMAND ${PACKER} script --table ${GEN}/payload.table --certificate ${CERTIFICATE_RECORD} --out ${GEN}/final/payload.rc
  DEPENDS ${PACKER} ${GEN}/payload.table ${CERTIFICATE_RECORD}
  COMMENT "Writing the final payload resource script"
  VERBATIM)
# The final resource object: setup.rc again, finding generated/final/payload.rc first.
file(WRITE ${GEN}/final/setup_final.rc.in
  "// Generated by the build: the setup's resources with the final resource 1999.\n#include \"setup.rc\"\n")
configure_file(${GEN}/final/setup_final.rc.in ${GEN}/final/setup_final.rc COPYONLY)
add_executable(setup_final WIN32 $<TARGET_OBJECTS:setup_entry> ${GEN}/final/setup_final.rc)
target_link_libraries(setup_final PRIVATE shipped_engine)
use_win32_threads(setup_final)
target_link_options(setup_final PRIVATE ${WIN32_LINK_OPTIONS} ${SETUP_LINK_OPTIONS} -mwindows)
target_include_directories(setup_final PRIVATE ${GEN}/final ${GEN} ${CMAKE_SOURCE_DIR}/resources)
set_target_properties(setup_final PROPERTIES OUTPUT_NAME setup-final-link RUNTIME_OUTPUT_DIRECTORY ${SIGN_DIR})
set_property(SOURCE ${GEN}/final/setup_final.rc APPEND PROPERTY OBJECT_DEPENDS
  ${GEN}/final/payload.rc ${CERTIFICATE_RECORD} ${PAYLOAD_STORED_FILES} ${GEN}/edition_values.h ${AGREEMENT_FILE}
  ${GEN}/setup.manifest ${SETUP_RESOURCE_INPUTS})

set(SETUP_EXE ${CMAKE_BINARY_DIR}/QuillmarkAtlasSetup.exe)
set(FINAL_FIXED ${SIGN_DIR}/setup-final.exe)
if(SIGN_SETUP)
  # The setup's own certificate table follows everything the engine reads, and the
  # image derived from the signed setup must still equal the signed image.
  set(SIGNED_SETUP ${SIGN_DIR}/setup-signed.exe)
  set(SETUP_SIGNING
    COMMAND ${SIGN_FILE} "Setup - ${EDITION_SHORT_TITLE}" ${FINAL_FIXED} ${SIGNED_SETUP} "${TIMESTAMP_URL}"
    COMMAND ${PACKER} check --in ${SIGNED_SETUP} --signed ${SIGNED_IMAGE})
  set(SETUP_RESULT ${SIGNED_SETUP})
  set(SETUP_COMMENT "Packing, checking and signing QuillmarkAtlasSetup.exe")
else()
  set(SETUP_SIGNING)
  set(SETUP_RESULT ${FINAL_FIXED})
  set(SETUP_COMMENT "Packing and checking QuillmarkAtlasSetup.exe")
endif()
add_custom_command(OUTPUT ${SETUP_EXE}
  COMMAND ${PACKER} fix --table ${GEN}/payload.table --in $<TARGET_FILE:setup_final> --out ${FINAL_FIXED}
  COMMAND ${PACKER} check --in ${FINAL_FIXED} --signed ${SIGNED_IMAGE}
  COMMAND ${PACKER} check-imports --in ${FINAL_FIXED}
  COMMAND ${PACKER} check-flags --in ${FINAL_FIXED}
  COMMAND ${CMAKE_COMMAND} -DFILE=${FINAL_FIXED} -DEXPECT=absent -P ${CMAKE_SOURCE_DIR}/cmake/check_no_seam.cmake
  ${SETUP_SIGNING}
  COMMAND ${CMAKE_COMMAND} -E copy ${SETUP_RESULT} ${SETUP_EXE}.part
  COMMAND ${CMAKE_COMMAND} -E rename ${SETUP_EXE}.part ${SETUP_EXE}
  DEPENDS ${PACKER} setup_final ${GEN}/payload.table ${SIGNED_IMAGE} ${CMAKE_SOURCE_DIR}/scripts/sign-file.sh
    ${CMAKE_SOURCE_DIR}/cmake/check_no_seam.cmake
  COMMENT "${SETUP_COMMENT}"
  VERBATIM)
# The target that produces the final setup; test programs depend on it.
add_custom_target(setup_stub ALL DEPENDS ${SETUP_EXE})
