# Windows programs: PCRE2, fmt and spdlog cross-built as static libraries by
# cmake/build-windows-deps, everything linked statically so that only system
# DLLs are needed; each tool carries a version
# resource and the application manifest; `windows_zip` builds the release zip.
enable_language(RC)

set_property(TARGET PkgConfig::PCRE2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)

add_link_options(-static -static-libgcc -static-libstdc++)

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

# The release zip: the stripped tools, the German user guide (CR LF, UTF-8
# with byte-order mark, as Notepad expects) and the dependencies' licences.
set(QUENVO_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Where the release zip goes")
set(QUENVO_ZIP ${QUENVO_DIST_DIR}/quenvo_converter-${PROJECT_VERSION}-win64.zip)
set(QUENVO_LICENSES LICENSE-PCRE2.txt LICENSE-fmt.txt LICENSE-spdlog.txt)
set(stage ${CMAKE_BINARY_DIR}/package)

configure_file(${QUENVO_PACKAGING_DIR}/LIESMICH.txt ${stage}/LIESMICH.txt @ONLY NEWLINE_STYLE CRLF)
set(license_paths)
foreach(license IN LISTS QUENVO_LICENSES)
  set(path ${QUENVO_WINDOWS_DEPS}/licenses/${license})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing: run cmake/build-windows-deps (make windows does)")
  endif()
  list(APPEND license_paths ${path})
endforeach()

add_custom_command(OUTPUT ${QUENVO_ZIP}
  COMMAND ${CMAKE_STRIP} -o quenvo_converter_agenda.exe $<TARGET_FILE:quenvo_converter_agenda>
  COMMAND ${CMAKE_STRIP} -o quenvo_converter_lodas.exe $<TARGET_FILE:quenvo_converter_lodas>
  COMMAND ${CMAKE_COMMAND} -E copy ${license_paths} .
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUENVO_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QUENVO_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${QUENVO_ZIP} --format=zip
          quenvo_converter_agenda.exe quenvo_converter_lodas.exe LIESMICH.txt ${QUENVO_LICENSES}
  WORKING_DIRECTORY ${stage}
  DEPENDS quenvo_converter_agenda quenvo_converter_lodas ${stage}/LIESMICH.txt ${license_paths}
  COMMENT "Packing ${QUENVO_ZIP}"
  VERBATIM)
add_custom_target(windows_zip DEPENDS ${QUENVO_ZIP})
