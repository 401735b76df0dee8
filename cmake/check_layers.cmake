# The folders stand on each other: a folder's files include only the folders below it (and its
# own). Run as a test: `cmake -DSOURCE_DIR=... -P check_layers.cmake` lists every include that
# reaches up and fails when there is one.
#
# Each rule: a folder, then the folders its files may include. pc/ is the virtual PC and knows no
# program, host/ runs it and knows no program either, formats/ writes files and knows nothing
# else; inside showplay/, dos/ and display/ are the bottom, anim/ and picture/ stand on them,
# control/ on everything.
set(rules
    "pc|pc"
    "host|pc,host"
    "host/web|pc,host,host/web"
    "formats|formats"
    "showplay/dos|pc,showplay/dos"
    "showplay/display|pc,showplay/dos,showplay/display"
    "showplay/anim|pc,showplay/dos,showplay/display,showplay/anim"
    "showplay/picture|pc,showplay/dos,showplay/display,showplay/picture")

set(found 0)
foreach(rule ${rules})
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      get_filename_component(headerFolder ${header} DIRECTORY)
      list(FIND allowed "${headerFolder}" index)
      if(index EQUAL -1)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        message("${shown} includes ${header}, which is not below ${folder}")
        math(EXPR found "${found} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found GREATER 0)
  message(FATAL_ERROR "${found} includes reach up a layer")
endif()
