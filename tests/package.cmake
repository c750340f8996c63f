# Checks of what `cmake --install` and the Debian package put on a machine: the desktop
# entry, the file types, the thumbnailer entry, the manual pages against the programs'
# own --help and --version, and, only when FACETOR_TEST_SYSTEM_INSTALL asks for it, a
# real install and removal, which changes the machine's package database and MIME types.
set(facetor_programs)
set(facetor_program_names)
foreach(program facetor facetor-convert facetor-snap)
    if(TARGET ${program})
        list(APPEND facetor_programs ${program}=$<TARGET_FILE:${program}>)
        list(APPEND facetor_program_names ${program})
    endif()
endforeach()
add_test(NAME package_files
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_files.sh ${PROJECT_SOURCE_DIR}
                 ${PROJECT_VERSION} ${facetor_programs})
set_tests_properties(package_files PROPERTIES TIMEOUT 120)

if(FACETOR_TEST_SYSTEM_INSTALL)
    find_program(FACETOR_DPKG dpkg REQUIRED)
    execute_process(COMMAND id -u OUTPUT_VARIABLE facetor_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT facetor_uid STREQUAL "0")
        message(FATAL_ERROR "FACETOR_TEST_SYSTEM_INSTALL installs a package with dpkg: run as root")
    endif()
    add_test(NAME package_install
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_install.sh ${PROJECT_BINARY_DIR}
                     ${facetor_program_names})
    # 77: a facetor package was already installed and is left alone.
    set_tests_properties(package_install PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()

if(TARGET facetor-snap)
    add_test(NAME thumbnailer
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/thumbnail.sh
                     ${PROJECT_SOURCE_DIR}/data/facetor.thumbnailer
                     $<TARGET_FILE_DIR:facetor-snap>)
    set_tests_properties(thumbnailer PROPERTIES TIMEOUT 300 ${facetor_test_properties})
endif()
