# End-to-end case of a still frame of a big model drawn in pieces, keys answered between
# them. Included by e2e.cmake once the viewer and the X tools are known to be there.
foreach(case keys_answered_between_pieces)
    add_test(NAME still_pieces_e2e.${case}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh
                     bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/still_pieces_e2e.sh ${case}
                     $<TARGET_FILE:facetor>)
    set_tests_properties(still_pieces_e2e.${case} PROPERTIES TIMEOUT 300
                         ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1")
endforeach()
