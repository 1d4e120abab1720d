# Fails unless the dynamic symbol table of LIBRARY defines exactly the nine C functions.
# Run as: cmake -DLIBRARY=<path> -DNM=<nm> -P CheckExports.cmake

set(expected
    quorvAddAudio quorvAddAudioInterleaved quorvCreateProcessor quorvDeleteProcessor quorvGetAudio
    quorvGetAudioInterleaved quorvGetNumOfPendingSamples quorvGetProcessorInfo quorvResetProcessorState)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

set(found "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # "<address> <type> <name>[@version]"
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
        list(APPEND found ${CMAKE_MATCH_1})
    endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
    list(JOIN found "\n  " found_text)
    message(FATAL_ERROR "${LIBRARY} exports:\n  ${found_text}\nexpected exactly the nine C functions")
endif()
message("exports: the nine C functions, nothing else")
