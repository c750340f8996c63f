# End-to-end cases of a newcomer's first minutes: the first view of a model and the
# about box. Included by e2e.cmake once the viewer and the X tools are known to be there.
foreach(case small_model_shows_at_once long_model_shows_whole about_box_one_at_a_time)
    add_test(NAME first_view_e2e.${case}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh
                     bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/first_view_e2e.sh ${case}
                     $<TARGET_FILE:facetor>)
    set_tests_properties(first_view_e2e.${case} PROPERTIES TIMEOUT 300
                         ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1")
endforeach()
