# The resources of a Windows program:
#   vestorn_add_windows_resources(TARGET DESCRIPTION)
# links into TARGET the icon MAINICON (made at build time by
# resources/windows/png2ico.py from resources/vestorn.png, drawn by hand at
# 16 pixels, and resources/icons/, drawn from the same shapes at 24, 32, 48
# and 256), the version block
# (project()'s version, the DESCRIPTION of the program, the copyright line of
# LICENSE and its holder, the program's file name), and the manifest
# (resources/windows/). Needs the RC language, enabled by the top CMakeLists
# on Windows.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VESTORN_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR}/../resources)

string(REGEX REPLACE "^Copyright (\\([cC]\\) )?[0-9, -]+ " "" VESTORN_COPYRIGHT_HOLDER
  "${VESTORN_COPYRIGHT}")

# Makes OUTPUT, a Windows icon, from the PNGs of PICTURE (resources/make_icon.py
# draws them): 16 pixels first, as the window's caption shows it, then the
# larger ones.
function(vestorn_windows_icon output picture)
  set(pngs ${VESTORN_RESOURCES_DIR}/${picture}.png)
  foreach(size 24 32 48 256)
    list(APPEND pngs ${VESTORN_RESOURCES_DIR}/icons/${picture}-${size}.png)
  endforeach()
  set(converter ${VESTORN_RESOURCES_DIR}/windows/png2ico.py)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND Python3::Interpreter ${converter} ${pngs} ${output}
    DEPENDS ${pngs} ${converter}
    COMMENT "Making the icon ${output}" VERBATIM)
endfunction()

function(vestorn_add_windows_resources target description)
  # Once per target: a second set would repeat every resource.
  get_target_property(done ${target} VESTORN_WINDOWS_RESOURCES)
  if(done)
    return()
  endif()
  set_target_properties(${target} PROPERTIES VESTORN_WINDOWS_RESOURCES ON)

  # Each target's own copies, in the binary folder of the CMakeLists that
  # calls this, so that the commands belong to that folder's targets.
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(VESTORN_RC_ICON ${dir}/vestorn.ico)
  set(VESTORN_RC_NAME ${target})
  set(VESTORN_RC_DESCRIPTION "${description}")
  set(VESTORN_RC_COPYRIGHT "${VESTORN_COPYRIGHT}")
  set(VESTORN_RC_COMPANY "${VESTORN_COPYRIGHT_HOLDER}")
  set(VESTORN_RC_MANIFEST ${VESTORN_RESOURCES_DIR}/windows/vestorn.manifest)
  cmake_path(NORMAL_PATH VESTORN_RC_MANIFEST)

  vestorn_windows_icon(${VESTORN_RC_ICON} vestorn)
  configure_file(${VESTORN_RESOURCES_DIR}/windows/vestorn.rc.in ${dir}/vestorn.rc @ONLY)
  # windres reads the icon and the manifest named in the script: it must be
  # compiled again when they change.
  set_source_files_properties(${dir}/vestorn.rc PROPERTIES
    OBJECT_DEPENDS "${VESTORN_RC_ICON};${VESTORN_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${dir}/vestorn.rc)
endfunction()
