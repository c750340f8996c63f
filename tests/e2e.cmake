# End-to-end runs of the viewer under Xvfb, driven by xdotool and the viewer's test
# events; each case is one CTest test with its own X server (with_xvfb.sh), a timeout,
# and the viewer ended by its PID.
find_program(FACETOR_XVFB Xvfb)
find_program(FACETOR_XDOTOOL xdotool)
find_program(FACETOR_IMPORT import)
find_package(X11)
if(TARGET facetor AND FACETOR_XVFB AND FACETOR_XDOTOOL AND FACETOR_IMPORT AND X11_FOUND)
    add_executable(xdnd_drop ${CMAKE_CURRENT_SOURCE_DIR}/e2e/xdnd_drop.cpp)
    target_link_libraries(xdnd_drop PRIVATE X11::X11)
    facetor_apply_flags(xdnd_drop)
    foreach(case shows_model toolbar_changes_picture quit_writes_settings unsupported_exits_255
                 drop_opens_file bad_file_in_session oversized_window
                 corrupt_settings_exits_255 color_dialog_titles relative_path_recorded_absolute
                 frame_and_reset_keys shaded_button_lights_model close_clears_status
                 wheel_and_ctrl_keys rested_release_does_not_spin held_drag_draws_model
                 pick_shows_vertex measure_shows_distance double_click_sets_pivot)
        add_test(NAME viewer_e2e.${case}
                 COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh
                         bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/viewer_e2e.sh ${case}
                         $<TARGET_FILE:facetor> $<TARGET_FILE:xdnd_drop>)
        set_tests_properties(viewer_e2e.${case} PROPERTIES TIMEOUT 300
                             ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1")
    endforeach()
    include(${CMAKE_CURRENT_SOURCE_DIR}/e2e/first_view.cmake)
    include(${CMAKE_CURRENT_SOURCE_DIR}/e2e/load_progress.cmake)
    include(${CMAKE_CURRENT_SOURCE_DIR}/e2e/still_pieces.cmake)
    include(${CMAKE_CURRENT_SOURCE_DIR}/e2e/reload.cmake)
    include(${CMAKE_CURRENT_SOURCE_DIR}/e2e/frames.cmake)
else()
    message(STATUS "viewer end-to-end tests need the viewer, Xvfb, xdotool, ImageMagick and X11")
endif()
