# Fails if an object compiled for a wider instruction set (*Avx2.cpp.o, *Avx512.cpp.o) defines a
# symbol that the linker may merge with a baseline copy (weak or unique symbols: inline functions,
# templates, their static data). The linker keeps one copy of such a symbol for the whole library,
# and the wider one would then run on processors that lack its instructions.
# Run as: cmake -DOBJECTS=<a|b|...> -DNM=<nm> -P CheckPathObjects.cmake

string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
set(problems "")
foreach(object IN LISTS objects)
    if(NOT object MATCHES "(Avx2|Avx512)\\.cpp\\.o$")
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    execute_process(COMMAND ${NM} -C --defined-only ${object}
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${object}: ${errors}")
    endif()
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-fA-F]* [WVu] (.*)$")
            string(APPEND problems "\n  ${object}: ${CMAKE_MATCH_1}")
        endif()
    endforeach()
endforeach()
if(problems)
    message(FATAL_ERROR "symbols that a baseline caller could end up using:${problems}")
endif()
message("${checked} per-path objects, none sharing a symbol through the linker")
