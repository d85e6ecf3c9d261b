# The headers of other source folders that one file includes: every #include "..." that names a file
# under the source folder, in a folder other than the file's own (a system or test header, or one of
# the file's own folder, is left out). Both structure checks read includes through this.
#   ocnp_cross_folder_includes(<src folder> <file relative to it> <out list>)
function(ocnp_cross_folder_includes src file out)
  get_filename_component(own ${file} DIRECTORY)
  file(STRINGS ${src}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  set(found)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    get_filename_component(folder ${included} DIRECTORY)
    if(folder STREQUAL "" OR folder STREQUAL own OR NOT EXISTS ${src}/${included})
      continue()
    endif()
    list(APPEND found ${included})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
