# A parent project that takes the library in with add_subdirectory: without a build type the
# library's targets are compiled with Release's flags while the parent's own target keeps its
# flags; a build type the parent names is honoured. Configures only, builds nothing.
# Run as: cmake -DSOURCE_DIR=<library> -DWORK_DIR=<scratch> -DGENERATOR=<generator>
#               -DMAKE_PROGRAM=<path> -DC_COMPILER=<path> -DCXX_COMPILER=<path> -P CheckSubprojectBuildType.cmake

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/parent)
file(WRITE ${WORK_DIR}/parent/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(Parent LANGUAGES C CXX)
add_subdirectory(\"${SOURCE_DIR}\" quorv)
add_executable(parent_host parent_host.c)
target_link_libraries(parent_host PRIVATE QuorvEngine)
")
file(WRITE ${WORK_DIR}/parent/parent_host.c "int main(void) { return 0; }\n")

# The compile command of the first source whose path ends in `suffix`.
function(compile_command commands suffix out)
    string(JSON count LENGTH "${commands}")
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON file GET "${commands}" ${i} file)
        if(file MATCHES "${suffix}$")
            string(JSON command GET "${commands}" ${i} command)
            set(${out} "${command}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "no compile command for ${suffix}")
endfunction()

function(configure name)
    set(build ${WORK_DIR}/${name})
    execute_process(COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
                            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                            -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ${ARGN} -S ${WORK_DIR}/parent -B ${build}
                    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "configuring the parent (${name}) failed:\n${output}")
    endif()
    file(READ ${build}/compile_commands.json commands)
    compile_command("${commands}" "/primitives/Memory.cpp" library)
    compile_command("${commands}" "/conversion/SampleRateConversion.cpp" conversion)
    compile_command("${commands}" "/parent_host.c" parent)
    set(library "${library}" PARENT_SCOPE)
    set(conversion "${conversion}" PARENT_SCOPE)
    set(parent "${parent}" PARENT_SCOPE)
endfunction()

function(expect what command pattern present)
    string(REGEX MATCH " ${pattern}( |$)" found "${command}")
    if(present AND NOT found)
        message(FATAL_ERROR "${what} lacks ${pattern}:\n${command}")
    elseif(NOT present AND found)
        message(FATAL_ERROR "${what} has ${pattern}:\n${command}")
    endif()
endfunction()

configure(no-build-type)
expect("the library without a build type" "${library}" "-O3" TRUE)
expect("the library without a build type" "${library}" "-DNDEBUG" TRUE)
expect("the conversion classes without a build type" "${conversion}" "-O3" TRUE)
expect("the parent's own target" "${parent}" "-O3" FALSE)
expect("the parent's own target" "${parent}" "-DNDEBUG" FALSE)

configure(debug -DCMAKE_BUILD_TYPE=Debug)
expect("the library in a Debug parent" "${library}" "-O3" FALSE)
expect("the library in a Debug parent" "${library}" "-g" TRUE)

file(REMOVE_RECURSE ${WORK_DIR})
message("a parent without a build type gets an optimised library; a named build type is kept")
