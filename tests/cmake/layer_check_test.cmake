# Plants one include line in a file of a scratch tree and runs the layer check over it: each
# case says whether the check must stop the build.
#   cmake -DCHECK=<check_layer_includes.cmake> -DWORK=<scratch folder> -P layer_check_test.cmake

# verdict|folder/file|line
set(cases
  "refused|app/startup.cpp|#include <QWidget>"
  "refused|device/hex_file.h|  #  include <QtCore>"
  "refused|engine/protocol/volts.cpp|#include <QtCore/qstring.h>"
  "refused|link/sio.h|#include \"QObject\""
  "refused|cli/session.cpp|#include \"ui/main_window.h\""
  "refused|device/deep/nested/x.cpp|#include<QTimer>"
  "allowed|app/startup.cpp|#include <queue>"
  "allowed|app/startup.cpp|#include \"app/qt_free.h\""
  "allowed|link/sio.cpp|// the Qt shell watches this with a QSocketNotifier"
  "allowed|ui/main_window.cpp|#include <QMainWindow>"
  "allowed|tests/ui/t.cpp|#include <QTest>"
)

set(failures 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 verdict)
  list(GET fields 1 file)
  list(GET fields 2 line)
  file(REMOVE_RECURSE ${WORK})
  file(WRITE ${WORK}/${file} "// scratch\n${line}\nint x;\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} "-DLAYERS=app;device;engine;link;cli"
            -DSTAMP=${WORK}/stamp -P ${CHECK}
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(verdict STREQUAL "refused")
    string(FIND "${errors}" "${file}: " named)
    if(result EQUAL 0 OR named EQUAL -1 OR EXISTS ${WORK}/stamp)
      message(SEND_ERROR "not refused as it must be: ${file}: ${line}\n${errors}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(NOT result EQUAL 0 OR NOT EXISTS ${WORK}/stamp)
    message(SEND_ERROR "refused wrongly: ${file}: ${line}\n${errors}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layer check went wrong")
endif()
