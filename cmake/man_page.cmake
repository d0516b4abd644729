# Writes a manual page from its template, with the program's own --help where the template says
# @HELP@, so the page cannot fall behind the program.
#   cmake -DTEMPLATE=<file.in> -DOUTPUT=<page> -DVERSION=<v> [-DPROGRAM=<program>] [-DVERBS=ON]
#         -P man_page.cmake
# With VERBS, every "  PROGRAM VERB" line of the help adds that verb's own --help when it has one.

function(help_of out)
  execute_process(COMMAND ${ARGN} --help OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr
                  RESULT_VARIABLE status TIMEOUT 30)
  if(NOT status EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(${out} "${stdout}${stderr}" PARENT_SCOPE)
endfunction()

# Help text as roff: kept as it is printed, with backslashes, leading dots and quotes escaped.
function(roff_block out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".PP\n.nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

file(READ ${TEMPLATE} page)
if(PROGRAM)
  help_of(help ${PROGRAM})
  if(help STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --help failed: the manual page needs it")
  endif()
  roff_block(block "${help}")
  if(VERBS)
    get_filename_component(name ${PROGRAM} NAME)
    string(REGEX MATCHALL "\n  ${name} [a-z-]+" verb_lines "${help}")
    foreach(line IN LISTS verb_lines)
      string(REGEX REPLACE ".* " "" verb "${line}")
      help_of(verb_help ${PROGRAM} ${verb})
      if(NOT verb_help STREQUAL "")
        roff_block(verb_block "${verb_help}")
        string(APPEND block ".SS ${verb}\n${verb_block}")
      endif()
    endforeach()
  endif()
  string(REPLACE "@HELP@" "${block}" page "${page}")
endif()
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REGEX REPLACE "\n\n+" "\n" page "${page}")
file(WRITE ${OUTPUT}.tmp "${page}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
