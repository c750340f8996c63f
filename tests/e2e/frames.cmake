# End-to-end cases of playing a model's frames. Included by e2e.cmake once the viewer and
# the X tools are known to be there.
foreach(case two_frames_show_both space_plays_and_pauses)
    add_test(NAME frames_e2e.${case}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh
                     bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/frames_e2e.sh ${case}
                     $<TARGET_FILE:facetor>)
    set_tests_properties(frames_e2e.${case} PROPERTIES TIMEOUT 300
                         ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1")
endforeach()
