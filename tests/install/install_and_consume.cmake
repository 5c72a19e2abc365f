# Installs the built library into a fresh prefix, then configures, builds and
# runs a consumer project that finds it with find_package(Norl).
#   -DNORL_BUILD_DIR=... -DNORL_CONSUMER_DIR=... -DWORK_DIR=... [-DCONSUMER_FLAGS=...]
#   [-DCONSUMER_ARGS=...] (the consumer's command line, a list)
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGV}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${NORL_BUILD_DIR}" --prefix "${prefix}")
foreach(file include/Norl/Norl.h include/Norl/lattice/Norl_lattice_base.h
             include/Norl/communicator/Norl_communicator.h lib/cmake/Norl/NorlConfig.cmake
             lib/cmake/Norl/NorlConfigVersion.cmake bin/Norl_su3 bin/nersc_make_config)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S "${NORL_CONSUMER_DIR}" -B "${WORK_DIR}/build" -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run("${WORK_DIR}/build/consumer" ${CONSUMER_ARGS})
if(NOT run_output STREQUAL "1296\n")
  message(FATAL_ERROR "consumer printed '${run_output}', expected 1296")
endif()
message(STATUS "installed package found, linked and run")
