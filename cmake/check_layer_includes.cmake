# Fails when a source file of a Qt-free layer includes a Qt header or a header of the Qt shell
# (ui/), which would drag Qt in behind it.
#   cmake -DROOT=<source tree> -DLAYERS="app;device;..." [-DSTAMP=<file>] -P check_layer_includes.cmake
if(NOT ROOT OR NOT LAYERS)
  message(FATAL_ERROR "check_layer_includes: ROOT and LAYERS are required")
endif()

# <QWidget>, <QtCore>, <QtCore/qstring.h>, "QObject", "ui/main_window.h"
set(forbidden [[^[ 	]*#[ 	]*include[ 	]*(<Qt?[A-Za-z0-9_]*(/[^>]*)?>|"Qt?[A-Z][A-Za-z0-9_]*(/[^"]*)?"|"ui/[^"]*")]])

set(offences "")
foreach(layer IN LISTS LAYERS)
  file(GLOB_RECURSE sources ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.hpp ${ROOT}/${layer}/*.cpp
       ${ROOT}/${layer}/*.cc ${ROOT}/${layer}/*.c)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "${forbidden}")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${ROOT} ${source})
      string(STRIP "${line}" line)
      string(APPEND offences "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()

if(offences)
  message(FATAL_ERROR "Qt belongs in ui/ only; these files of a Qt-free layer include it:\n"
                      "${offences}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
