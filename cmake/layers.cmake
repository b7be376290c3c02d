# The layers of the library, lowest first; nothing includes upward. Each layer's sources,
# headers and tests are scanned at configure time, and an include of a higher layer (or,
# for the protocol layer, of Asio or the socket headers) stops the configuration with the
# file and the line. Every scanned file is a configure dependency, so an edit that adds
# such an include is refused by the next build too.

# quillet_check_layer(<layer> FOLDERS <folder>... [EXCEPT <folder>...] FORBIDDEN <include prefix>...)
function(quillet_check_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 CHECK "" "" "FOLDERS;EXCEPT;FORBIDDEN")
  foreach(folder IN LISTS CHECK_FOLDERS)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.hpp"
         "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
    foreach(excepted IN LISTS CHECK_EXCEPT)
      list(FILTER files EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${excepted}/")
    endforeach()
    foreach(file IN LISTS files)
      set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
      file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
      foreach(line IN LISTS includes)
        foreach(forbidden IN LISTS CHECK_FORBIDDEN)
          string(REGEX MATCH "^[ \t]*#[ \t]*include[ \t]*[<\"]${forbidden}" hit "${line}")
          if(hit)
            file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${file}")
            string(STRIP "${line}" line)
            message(FATAL_ERROR "${shown}: the ${layer} layer may not include this: ${line}")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endfunction()

set(QUILLET_NO_SOCKETS "asio" "sys/socket\\.h" "sys/epoll\\.h" "netinet/" "arpa/" "netdb\\.h" "poll\\.h")
set(QUILLET_ABOVE_PROTOCOL "quillet/io/" "quillet/client/" "quillet/blocking/" "Python\\.h")
set(QUILLET_ABOVE_IO "quillet/client/" "quillet/blocking/" "Python\\.h")
set(QUILLET_ABOVE_CLIENT "quillet/blocking/" "Python\\.h")

quillet_check_layer(protocol
  FOLDERS include/quillet/error include/quillet/forward include/quillet/options include/quillet/protocol
          src/error src/forward src/options src/protocol
          tests/cpp/error tests/cpp/forward tests/cpp/options tests/cpp/protocol tests/fuzz
  EXCEPT tests/fuzz/blocking
  FORBIDDEN ${QUILLET_NO_SOCKETS} ${QUILLET_ABOVE_PROTOCOL})
quillet_check_layer(I/O
  FOLDERS include/quillet/io src/io tests/cpp/io
  FORBIDDEN ${QUILLET_ABOVE_IO})
quillet_check_layer(client
  FOLDERS include/quillet/client src/client tests/cpp/client
  FORBIDDEN ${QUILLET_ABOVE_CLIENT})
quillet_check_layer(blocking
  FOLDERS include/quillet/blocking src/blocking tests/cpp/blocking tests/fuzz/blocking
  FORBIDDEN "Python\\.h")
