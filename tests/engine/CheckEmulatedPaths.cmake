# Runs PROGRAM (PathStream.cpp) natively, then under qemu-x86_64 on a processor without AVX and on
# one with AVX2 but no AVX-512: each emulated run must pick its own path and print the native
# run's output fingerprint. A path picked without asking the processor dies there of an illegal
# instruction. Without qemu-x86_64 the check is skipped (the test's SKIP_REGULAR_EXPRESSION).
# Run as: cmake -DPROGRAM=<path> -P CheckEmulatedPaths.cmake

find_program(QEMU qemu-x86_64)
if(NOT QEMU)
    message("qemu-x86_64 not found: the runs on emulated processors are skipped")
    return()
endif()

# Sets <label>_path and <label>_output from a run of PROGRAM behind the given command prefix.
function(run_stream label)
    execute_process(COMMAND ${ARGN} ${PROGRAM} OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${label} run failed (${status}):\n${out}\n${errors}")
    endif()
    if(NOT out MATCHES "path: ([a-z0-9]+)")
        message(FATAL_ERROR "${label} run printed no path:\n${out}")
    endif()
    set(${label}_path ${CMAKE_MATCH_1} PARENT_SCOPE)
    if(NOT out MATCHES "output: ([^\n]+)")
        message(FATAL_ERROR "${label} run printed no output fingerprint:\n${out}")
    endif()
    set(${label}_output "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

run_stream(native)
message("native: path ${native_path}, output ${native_output}")
# Processor model, and the path the library must pick on it.
foreach(case "Nehalem;baseline" "Haswell;avx2")
    list(GET case 0 cpu)
    list(GET case 1 expected)
    run_stream(${cpu} ${QEMU} -cpu ${cpu})
    message("${cpu}: path ${${cpu}_path}, output ${${cpu}_output}")
    if(NOT ${cpu}_path STREQUAL expected)
        message(FATAL_ERROR "on ${cpu} the library picked ${${cpu}_path}, expected ${expected}")
    endif()
    if(NOT ${cpu}_output STREQUAL native_output)
        message(FATAL_ERROR "on ${cpu} (${${cpu}_path}) the output is ${${cpu}_output}, natively ${native_output}")
    endif()
endforeach()
