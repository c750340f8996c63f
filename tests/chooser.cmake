# The file dialogs on the real toolkit chooser, on a private X server (with_xvfb.sh).
find_program(FACETOR_XVFB Xvfb)
if(TARGET facetor_platform_fltk AND FACETOR_XVFB)
    add_executable(file_chooser_test ${CMAKE_CURRENT_SOURCE_DIR}/chooser/file_chooser_test.cpp)
    target_link_libraries(file_chooser_test PRIVATE facetor_shell_core facetor_platform_fltk
                                                    GTest::gtest_main)
    facetor_apply_flags(file_chooser_test)
    add_test(NAME file_chooser
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh
                     $<TARGET_FILE:file_chooser_test>)
    set_tests_properties(file_chooser PROPERTIES TIMEOUT 300 ${facetor_test_properties})
else()
    message(STATUS "the file chooser test needs the FLTK viewer and Xvfb")
endif()
