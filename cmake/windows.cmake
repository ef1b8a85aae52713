# Windows programs: PCRE2, fmt and spdlog cross-built as static libraries by
# cmake/build-windows-deps (xxHash's header beside them), everything linked
# statically so that only system DLLs are needed; each tool carries a version
# resource and the application manifest; `windows_release` builds the release
# zip and installer.
enable_language(RC)

set_property(TARGET PkgConfig::PCRE2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)

add_link_options(-static -static-libgcc -static-libstdc++)

# Reproducible programs: no link time in the PE header, and no build folder's
# path in anything compiled (the more specific folders last: GCC tries the
# last map first).
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/quenvo
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=/quenvo-build
                    -ffile-prefix-map=${QUENVO_WINDOWS_DEPS}=/quenvo-deps/prefix)

set(QUENVO_PRODUCT_NAME "quenvo converter")
set(QUENVO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging/windows)

# Version resource and manifest for tool `target`, described by `description`.
function(quenvo_add_windows_resource target description)
  set(QUENVO_RC_TARGET ${target})
  set(QUENVO_RC_DESCRIPTION "${description}")
  set(QUENVO_RC_MANIFEST ${QUENVO_PACKAGING_DIR}/quenvo.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/resources/${target}.rc)
  configure_file(${QUENVO_PACKAGING_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${QUENVO_RC_MANIFEST})
endfunction()

# The release packages in dist/, the zip and the installer (MSI, built with
# wixl from packaging/windows/quenvo.wxs), each holding the stripped tools
# (signed when the environment names a certificate, see
# packaging/windows/pack-release), the German user guide (CR LF, UTF-8 with
# byte-order mark, as Notepad expects), THIRD-PARTY.txt and the licence texts;
# beside them IT's notes on the installer (INSTALL-IT.txt, the same encoding)
# and SHA256SUMS. Packed on every build, so that signing follows the
# environment of the build at hand.
set(QUENVO_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Where the release packages go")
set(QUENVO_ZIP ${QUENVO_DIST_DIR}/quenvo_converter-${PROJECT_VERSION}-win64.zip)
set(QUENVO_MSI ${QUENVO_DIST_DIR}/quenvo_converter-${PROJECT_VERSION}-win64.msi)
set(QUENVO_THIRD_PARTY THIRD-PARTY.txt LICENSE-PCRE2.txt LICENSE-fmt.txt LICENSE-spdlog.txt
    LICENSE-xxHash.txt LICENSE-Boost.txt LICENSE-mingw-w64.txt LICENSE-GCC.txt LICENSE-GPL-3.txt)
set(QUENVO_PACKAGE_FILES quenvo_converter_agenda.exe quenvo_converter_lodas.exe LIESMICH.txt
    ${QUENVO_THIRD_PARTY})
set(QUENVO_WXS ${QUENVO_PACKAGING_DIR}/quenvo.wxs)

# The installer's codes for IT's notes: the UpgradeCode as quenvo.wxs has it,
# and this version's ProductCode, derived from it as pack-release does
# (a name-based UUID of "quenvo converter VERSION").
file(STRINGS ${QUENVO_WXS} upgrade_code_line REGEX "UpgradeCode=\"[0-9A-F-]+\"")
string(REGEX MATCH "UpgradeCode=\"([0-9A-F-]+)\"" upgrade_code_line "${upgrade_code_line}")
set(QUENVO_UPGRADE_CODE ${CMAKE_MATCH_1})
string(UUID QUENVO_PRODUCT_CODE NAMESPACE ${QUENVO_UPGRADE_CODE}
       NAME "${QUENVO_PRODUCT_NAME} ${PROJECT_VERSION}" TYPE SHA1 UPPER)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUENVO_WXS})

set(third_party_paths)
foreach(name IN LISTS QUENVO_THIRD_PARTY)
  set(path ${QUENVO_WINDOWS_DEPS}/licenses/${name})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing: run cmake/build-windows-deps (make windows does)")
  endif()
  list(APPEND third_party_paths ${path})
endforeach()

find_program(QUENVO_PYTHON python3 REQUIRED)
# strip writes a new time into the PE header, SOURCE_DATE_EPOCH when set: 0
# keeps the header as the link left it.
set(strip ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_STRIP})
# Commands that put QUENVO_PACKAGE_FILES into the working folder (LIESMICH.txt
# is configured there beforehand) and pack them; the last one is pack-release,
# whose remaining arguments follow at each use.
set(QUENVO_PACK_COMMANDS
  COMMAND ${strip} -o quenvo_converter_agenda.exe $<TARGET_FILE:quenvo_converter_agenda>
  COMMAND ${strip} -o quenvo_converter_lodas.exe $<TARGET_FILE:quenvo_converter_lodas>
  COMMAND ${CMAKE_COMMAND} -E copy ${third_party_paths} .
  COMMAND ${QUENVO_PYTHON} ${QUENVO_PACKAGING_DIR}/pack-release --stage .
          --source ${PROJECT_SOURCE_DIR} --wxs ${QUENVO_WXS})

set(stage ${CMAKE_BINARY_DIR}/package)
configure_file(${QUENVO_PACKAGING_DIR}/LIESMICH.txt ${stage}/LIESMICH.txt @ONLY NEWLINE_STYLE CRLF)
# IT's notes go beside the installer, not into it; the installer's tests
# hold what they say.
set(QUENVO_INSTALL_IT ${stage}/INSTALL-IT.txt)
configure_file(${QUENVO_PACKAGING_DIR}/INSTALL-IT.txt ${QUENVO_INSTALL_IT} @ONLY
               NEWLINE_STYLE CRLF)
add_custom_target(windows_release
  ${QUENVO_PACK_COMMANDS} --zip ${QUENVO_ZIP} --msi ${QUENVO_MSI} --version ${PROJECT_VERSION}
          --beside INSTALL-IT.txt ${QUENVO_PACKAGE_FILES}
  WORKING_DIRECTORY ${stage}
  DEPENDS quenvo_converter_agenda quenvo_converter_lodas
  COMMENT "Packing ${QUENVO_ZIP} and ${QUENVO_MSI}"
  VERBATIM)

# An unsigned installer of this build's tools as version `version`, packed in
# folder `dir`, for the tests under Wine; its path goes to `out_var`.
function(quenvo_add_test_msi out_var version dir)
  set(PROJECT_VERSION ${version})  # the version LIESMICH.txt names
  configure_file(${QUENVO_PACKAGING_DIR}/LIESMICH.txt ${dir}/LIESMICH.txt @ONLY NEWLINE_STYLE CRLF)
  set(msi ${dir}/quenvo_converter-${version}-win64.msi)
  add_custom_command(OUTPUT ${msi}
    ${QUENVO_PACK_COMMANDS} --msi ${msi} --version ${version} ${QUENVO_PACKAGE_FILES}
    WORKING_DIRECTORY ${dir}
    DEPENDS quenvo_converter_agenda quenvo_converter_lodas ${dir}/LIESMICH.txt ${QUENVO_WXS}
            ${QUENVO_PACKAGING_DIR}/pack-release
    COMMENT "Packing ${msi}"
    VERBATIM)
  set(${out_var} ${msi} PARENT_SCOPE)
endfunction()
