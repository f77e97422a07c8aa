# Until a test program is built, GoogleTest's module stands one row, TARGET_NOT_BUILT,
# in for its tests, and gives it no label, so that a run of one label would skip it and
# pass. This gives that row the program's LABELS: a label whose program is missing fails.
function(label_tests_not_built target labels)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_not_built_labels.cmake)
  file(WRITE ${file} "set_tests_properties(${target}_NOT_BUILT PROPERTIES LABELS \"${labels}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
