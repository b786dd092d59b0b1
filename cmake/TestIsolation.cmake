# Tests that start the built service take its fixed port 127.0.0.1:8080. Where
# network namespaces can be made (as root), each such test group gets one of its
# own and the groups run in parallel; elsewhere they share the port one at a
# time through a ctest resource lock.
#
#   -DTAVREL_TEST_ISOLATION=auto|netns|lock   (default auto: netns where it works)
set(TAVREL_TEST_ISOLATION "auto" CACHE STRING "How built-service tests share port 8080: auto, netns or lock")
set_property(CACHE TAVREL_TEST_ISOLATION PROPERTY STRINGS auto netns lock)
set(TAVREL_NETNS_RUN ${CMAKE_SOURCE_DIR}/tools/netns-run.sh)

set(TAVREL_SERVICE_TESTS_ISOLATION ${TAVREL_TEST_ISOLATION})
if(TAVREL_SERVICE_TESTS_ISOLATION STREQUAL "auto")
  execute_process(COMMAND ${TAVREL_NETNS_RUN} true RESULT_VARIABLE netns_status OUTPUT_QUIET ERROR_QUIET)
  if(netns_status EQUAL 0)
    set(TAVREL_SERVICE_TESTS_ISOLATION netns)
  else()
    set(TAVREL_SERVICE_TESTS_ISOLATION lock)
  endif()
endif()

if(TAVREL_SERVICE_TESTS_ISOLATION STREQUAL "netns")
  set(TAVREL_SERVICE_TESTS_NOTE "Built-service and browser tests: each group in a network namespace of its own, in parallel")
  # Put before the command of a test that starts the service.
  set(TAVREL_SERVICE_TEST_LAUNCHER ${TAVREL_NETNS_RUN})
  # The ctest properties such a test adds (none: nothing is shared).
  set(TAVREL_SERVICE_TEST_LOCK)
else()
  set(TAVREL_SERVICE_TESTS_NOTE "Built-service and browser tests: one at a time on port 8080 (no network namespaces here)")
  set(TAVREL_SERVICE_TEST_LAUNCHER)
  set(TAVREL_SERVICE_TEST_LOCK RESOURCE_LOCK tavrel_port_8080)
endif()
message(STATUS ${TAVREL_SERVICE_TESTS_NOTE})
# `make test` and `make unit` show this line first.
file(WRITE ${CMAKE_BINARY_DIR}/test-isolation.txt "${TAVREL_SERVICE_TESTS_NOTE}\n")
