# quillox-win32.zip, what a sysop unpacks on Windows: the programs (stripped),
# the Windows sample configuration and its README.
set(zip_dir ${CMAKE_BINARY_DIR}/release)
set(zip_file ${CMAKE_BINARY_DIR}/quillox-win32.zip)
set(zip_docs ${PROJECT_SOURCE_DIR}/doc/windows/Quillox.cfg ${PROJECT_SOURCE_DIR}/doc/windows/README.txt)
add_custom_command(
  OUTPUT ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_dir} ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_dir}
  COMMAND ${CMAKE_STRIP} -o ${zip_dir}/quillox.exe $<TARGET_FILE:quillox>
  COMMAND ${CMAKE_STRIP} -o ${zip_dir}/quillox-check.exe $<TARGET_FILE:quillox-check>
  COMMAND ${CMAKE_COMMAND} -E copy ${zip_docs} ${zip_dir}
  COMMAND ${CMAKE_COMMAND} -E chdir ${zip_dir}
          ${CMAKE_COMMAND} -E tar cf ${zip_file} --format=zip quillox.exe quillox-check.exe Quillox.cfg
          README.txt
  DEPENDS quillox quillox-check ${zip_docs}
  VERBATIM)
add_custom_target(release_zip ALL DEPENDS ${zip_file})
