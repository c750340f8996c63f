# End-to-end cases of reload on change and of next and previous file. Included by
# e2e.cmake once the viewer and the X tools are known to be there.
foreach(case rewrite_reloads_keeping_view refused_rewrite_keeps_model deleted_file_keeps_model
             page_down_walks_folder)
    add_test(NAME reload_e2e.${case}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh
                     bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/reload_e2e.sh ${case}
                     $<TARGET_FILE:facetor>)
    set_tests_properties(reload_e2e.${case} PROPERTIES TIMEOUT 300
                         ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1")
endforeach()
