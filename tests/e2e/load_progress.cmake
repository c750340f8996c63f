# End-to-end case of a big load's progress on one thread. Included by e2e.cmake once the
# viewer, the drop helper and the X tools are known to be there.
add_test(NAME load_progress_e2e.one_thread_load_counts_up
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh
                 bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/load_progress_e2e.sh one_thread_load_counts_up
                 $<TARGET_FILE:facetor> $<TARGET_FILE:xdnd_drop>)
set_tests_properties(load_progress_e2e.one_thread_load_counts_up PROPERTIES TIMEOUT 300
                     ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1")
