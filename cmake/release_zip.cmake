# quillox-win32.zip, what a sysop unpacks on Windows: the program (stripped),
# the sample configuration and the README.
set(zip_dir ${CMAKE_BINARY_DIR}/release)
set(zip_file ${CMAKE_BINARY_DIR}/quillox-win32.zip)
add_custom_command(
  OUTPUT ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_dir} ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_dir}
  COMMAND ${CMAKE_STRIP} -o ${zip_dir}/quillox.exe $<TARGET_FILE:quillox>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/Quillox.cfg
          ${PROJECT_SOURCE_DIR}/README.md ${zip_dir}
  COMMAND ${CMAKE_COMMAND} -E chdir ${zip_dir}
          ${CMAKE_COMMAND} -E tar cf ${zip_file} --format=zip quillox.exe Quillox.cfg README.md
  DEPENDS quillox ${PROJECT_SOURCE_DIR}/doc/Quillox.cfg ${PROJECT_SOURCE_DIR}/README.md
  VERBATIM)
add_custom_target(release_zip ALL DEPENDS ${zip_file})
