cmake_minimum_required(VERSION 3.25)
# cmake -DSRC=<source root> -DROOMS=<rooms file> -DSTAMP=<file> -P QvCheckRooms.cmake
#   Fails when a file of platform/ includes a header of a higher room than
#   its own (the rooms are listed in ROOMS, platform/Rooms.cmake).
include(${ROOMS})
set(rank 0)
foreach(room ${QV_PLATFORM_ROOMS})
  string(REGEX MATCH "^([a-z]+): (.*)$" _ "${room}")
  set(name ${CMAKE_MATCH_1})
  string(REPLACE " " ";" folders "${CMAKE_MATCH_2}")
  foreach(folder ${folders})
    set(rank_of_${folder} ${rank})
    set(room_of_${folder} ${name})
  endforeach()
  set(name_of_${rank} ${name})
  math(EXPR rank "${rank} + 1")
endforeach()

# The folder of platform/ a path below it belongs to, "." for its own files.
function(folder_of path out)
  if(path MATCHES "^platform/([^/]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} "." PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE ${SRC}
     ${SRC}/platform/*.h ${SRC}/platform/*.cpp ${SRC}/platform/*.c ${SRC}/platform/*.inc)
set(errors "")
foreach(file ${files})
  if(file MATCHES "/tests/")
    continue()
  endif()
  folder_of(${file} from)
  if(NOT DEFINED rank_of_${from})
    string(APPEND errors "\n  ${file}: platform/${from}/ is in no room of platform/Rooms.cmake")
    continue()
  endif()
  file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"platform/")
  foreach(line ${lines})
    string(REGEX MATCH "\"(platform/[^\"]+)\"" _ "${line}")
    set(header ${CMAKE_MATCH_1})
    folder_of(${header} to)
    if(NOT DEFINED rank_of_${to})
      continue()  # a folder without a room is reported for its own files
    endif()
    if(${rank_of_${to}} GREATER ${rank_of_${from}} AND NOT "${file} ${header}" IN_LIST
       QV_PLATFORM_ROOM_EXCEPTIONS)
      string(APPEND errors "\n  ${file} (room ${room_of_${from}}) includes ${header} "
             "(room ${room_of_${to}})")
    endif()
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "Inside platform/, a room includes only its own and lower rooms' headers "
          "(base -> window -> gdi -> backends -> kit -> winlib, platform/Rooms.cmake):${errors}")
endif()
file(TOUCH ${STAMP})
