# Tests through the executables of every small tool at once: their standard
# flags and their warnings on a TIFF. Included after every program's target.
set(SMALL_TOOL_NAMES gridprep valcount standmap16 standmap32 fieldvals mappaint rastpaint16
  rastpaint32 costpaint flowpaint bridgepaint pixkeep)
set(SMALL_TOOLS "")
set(SMALL_TOOL_TARGETS)
foreach(tool ${SMALL_TOOL_NAMES})
  if(TARGET ${tool})
    string(APPEND SMALL_TOOLS "${tool}=$<TARGET_FILE:${tool}>,")
    list(APPEND SMALL_TOOL_TARGETS ${tool})
  endif()
endforeach()
add_executable(small_tools_tests ${PROJECT_SOURCE_DIR}/common/tests/small_tools_test.cpp)
target_link_libraries(small_tools_tests PRIVATE console testkit GTest::gtest_main)
add_dependencies(small_tools_tests ${SMALL_TOOL_TARGETS})
target_compile_definitions(small_tools_tests PRIVATE "SMALL_TOOLS=\"${SMALL_TOOLS}\""
  EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
gtest_discover_tests(small_tools_tests DISCOVERY_TIMEOUT 60)
