# Icon, version information and manifest (UTF-8 code page, per-monitor DPI,
# long paths) for a Windows program, as Windows programs carry them.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The program's version is the one the stores carry.
file(STRINGS ${CMAKE_SOURCE_DIR}/records/store.h qmk_version_line REGEX "kStoreVersion = \"[0-9.]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" qmk_version "${qmk_version_line}")
set(QMK_VERSION_DOTTED "${qmk_version}.0")
string(REPLACE "." "," QMK_VERSION_COMMAS "${QMK_VERSION_DOTTED}")

set(qmk_icon ${CMAKE_BINARY_DIR}/windows-resources/quillmark.ico)
add_custom_command(
  OUTPUT ${qmk_icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows-resources
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/png_to_ico.py ${CMAKE_SOURCE_DIR}/web/logo.png ${qmk_icon}
  DEPENDS ${CMAKE_SOURCE_DIR}/web/logo.png ${CMAKE_SOURCE_DIR}/cmake/png_to_ico.py
  COMMENT "Program icon from the logo"
  VERBATIM)
add_custom_target(qmk_windows_icon DEPENDS ${qmk_icon})

# qmk_windows_resources(target NAME name DESCRIPTION text FILE file.exe)
function(qmk_windows_resources target)
  cmake_parse_arguments(R "" "NAME;DESCRIPTION;FILE" "" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/windows-resources/${target})
  set(QMK_RC_NAME ${R_NAME})
  set(QMK_RC_DESCRIPTION ${R_DESCRIPTION})
  set(QMK_RC_FILE ${R_FILE})
  set(QMK_RC_ICON ${qmk_icon})
  set(QMK_RC_MANIFEST ${dir}/program.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.manifest.in ${dir}/program.manifest @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.rc.in ${dir}/program.rc @ONLY)
  set_source_files_properties(${dir}/program.rc PROPERTIES OBJECT_DEPENDS "${qmk_icon};${dir}/program.manifest")
  target_sources(${target} PRIVATE ${dir}/program.rc)
  add_dependencies(${target} qmk_windows_icon)
endfunction()
