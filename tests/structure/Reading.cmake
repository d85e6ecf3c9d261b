# What both structure checks read: the rows of their list files and the includes of a source file.

# The rows of a list file (layers, targets), blank lines and "#" comments left out: each row its words
# joined by commas (no folder or target name has one).
#   ocnp_list_rows(<file> <out list>)
function(ocnp_list_rows file out)
  file(STRINGS ${file} lines)
  set(rows)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" "," row "${line}")
    list(APPEND rows ${row})
  endforeach()
  set(${out} ${rows} PARENT_SCOPE)
endfunction()

# The headers of other source folders that one file includes: every #include "..." that names a file
# under the source folder, in a folder other than the file's own (a system or test header, or one of
# the file's own folder, is left out).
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
