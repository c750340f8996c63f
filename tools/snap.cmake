# facetor-snap: headless render of a model to a BMP file.
add_executable(facetor-snap ${CMAKE_CURRENT_LIST_DIR}/snap.cpp)
target_link_libraries(facetor-snap PRIVATE facetor_batch facetor_render facetor_formats facetor_persist)
facetor_apply_flags(facetor-snap)
install(TARGETS facetor-snap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
