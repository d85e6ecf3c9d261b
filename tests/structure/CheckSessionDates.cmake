# The SQL Server session is given its date order (SET DATEFORMAT dmy) and nothing else of its language:
# no statement of the program may read or name a weekday, a week or a month by name, which the session's
# DATEFIRST and language would change (FreeTDS logs in as us_english, Microsoft's drivers in the login's
# language). Fails naming the file and the words where a source outside the embedded engine's translation
# (which implements these functions) writes one; such a statement needs its setting added to every open.
#   cmake -DSRC=<src folder> -P CheckSessionDates.cmake
if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<src folder> -P CheckSessionDates.cmake")
endif()
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
list(FILTER files EXCLUDE REGEX "^data/dialect/")
if(NOT files)
  message(FATAL_ERROR "no sources under ${SRC}")
endif()
# CONVERT's styles 0/100, 6/106, 7/107, 9/109, 13/113 write month names, 130/131 Hijri ones; FORMAT with a
# pattern follows the session's language unless it is given a culture (any use is named, to be looked at).
set(words "DATENAME" "@@DATEFIRST" "@@LANGUAGE" "SET +DATEFIRST" "SET +LANGUAGE"
          "DATEPART *\\( *(WEEKDAY|DW|W|WEEK|WK|WW|ISO_WEEK|ISOWK|ISOWW) *,"
          "CONVERT *\\([^;\"]*, *(0|6|7|9|13|100|106|107|109|113|130|131) *\\)"
          "FORMAT *\\([^;\"]*, *N?'")
set(faults 0)
foreach(file IN LISTS files)
  file(READ ${SRC}/${file} text)
  string(TOUPPER "${text}" text)
  foreach(word IN LISTS words)
    string(REGEX MATCH "${word}" found "${text}")
    if(found)
      message("${file}: ${found} depends on the session's DATEFIRST or language")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} statement(s) depend on the session's DATEFIRST or language")
endif()
