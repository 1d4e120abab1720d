# Fails if LIBRARY's machine code holds any fused multiply-add instruction: every product must be
# rounded before it is added, on every instruction-set path.
# Run as: cmake -DLIBRARY=<path> -DOBJDUMP=<objdump> -P CheckNoFusedMultiplyAdd.cmake

execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}: ${errors}")
endif()
# vfmadd, vfmsub, vfnmadd, vfnmsub, vfmaddsub, vfmsubadd (FMA3 and FMA4 forms).
string(REGEX MATCHALL "\tvfn?m(add|sub)[a-z0-9]*[^\n]*" found "${listing}")
if(found)
    list(LENGTH found count)
    list(SUBLIST found 0 10 shown)
    list(JOIN shown "\n  " shown_text)
    message(FATAL_ERROR "${count} fused multiply-add instructions in ${LIBRARY}, for example:\n  ${shown_text}")
endif()
message("no fused multiply-add in ${LIBRARY}")
