# The layers of the library, lowest first: protocol, io, async, blocking; nothing includes
# upward. Each layer is a folder of src/ with the tests that mirror it and the installed
# headers it declares; those headers include nothing of src/, the Python module and the
# benchmarks use the installed headers alone (but for protocol/per_thread.hpp, through
# which the module finds its per-thread buffer as the library finds its caches), and the
# native fake server none of the library's headers. The files are scanned at configure
# time, and an include that breaks a rule stops the configuration with the file and the
# line. Every scanned file is a configure dependency, so an edit that adds such an
# include is refused by the next build too.

# quillet_check_layer(<label> FILES <glob>... [EXCEPT <folder>...] FORBIDDEN <regex>...
#                     [ALLOWED <regex>...]): each regex is matched against what follows
# "#include" on every include line; one that an ALLOWED regex matches passes.
function(quillet_check_layer label)
  cmake_parse_arguments(PARSE_ARGV 1 CHECK "" "" "FILES;EXCEPT;FORBIDDEN;ALLOWED")
  set(files)
  foreach(glob IN LISTS CHECK_FILES)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${glob}")
    list(APPEND files ${found})
  endforeach()
  foreach(excepted IN LISTS CHECK_EXCEPT)
    list(FILTER files EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${excepted}/")
  endforeach()
  foreach(file IN LISTS files)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" included "${line}")
      set(allowed FALSE)
      foreach(pattern IN LISTS CHECK_ALLOWED)
        if(included MATCHES "${pattern}")
          set(allowed TRUE)
        endif()
      endforeach()
      if(allowed)
        continue()
      endif()
      foreach(forbidden IN LISTS CHECK_FORBIDDEN)
        if(included MATCHES "${forbidden}")
          file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${file}")
          string(STRIP "${line}" line)
          message(FATAL_ERROR "${shown}: ${label} may not include this: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# What each layer declares among the installed headers.
set(QUILLET_PROTOCOL_API "hdc_error|internal_fault|forward_node|transfer_options|text_buffer")
set(QUILLET_IO_API "task|event_loop")
set(QUILLET_ASYNC_API "async_hdc_client")
set(QUILLET_BLOCKING_API "blocking_hdc_client")

set(QUILLET_SOCKETS "^<(sys/socket|sys/epoll|poll|netdb)\\.h>" "^<(netinet|arpa)/")
set(QUILLET_ABOVE_PROTOCOL "^\"(io|async|blocking)/" "^<quillet/(${QUILLET_IO_API}|${QUILLET_ASYNC_API}|${QUILLET_BLOCKING_API})\\.hpp>")
set(QUILLET_ABOVE_IO "^\"(async|blocking)/" "^<quillet/(${QUILLET_ASYNC_API}|${QUILLET_BLOCKING_API})\\.hpp>")
set(QUILLET_ABOVE_ASYNC "^\"blocking/" "^<quillet/${QUILLET_BLOCKING_API}\\.hpp>")
set(QUILLET_PYTHON "^<Python\\.h>")

function(quillet_api_headers out pattern)
  string(REPLACE "|" ";" names "${pattern}")
  list(TRANSFORM names PREPEND "include/quillet/")
  list(TRANSFORM names APPEND ".hpp")
  set(${out} ${names} PARENT_SCOPE)
endfunction()
quillet_api_headers(QUILLET_PROTOCOL_HEADERS "${QUILLET_PROTOCOL_API}")
quillet_api_headers(QUILLET_IO_HEADERS "${QUILLET_IO_API}")
quillet_api_headers(QUILLET_ASYNC_HEADERS "${QUILLET_ASYNC_API}")
quillet_api_headers(QUILLET_BLOCKING_HEADERS "${QUILLET_BLOCKING_API}")

quillet_check_layer("the protocol layer"
  FILES src/protocol/* tests/cpp/protocol/* tests/fuzz/* ${QUILLET_PROTOCOL_HEADERS}
  EXCEPT tests/fuzz/blocking
  FORBIDDEN ${QUILLET_SOCKETS} ${QUILLET_ABOVE_PROTOCOL} ${QUILLET_PYTHON})
quillet_check_layer("the I/O layer"
  FILES src/io/* tests/cpp/io/* ${QUILLET_IO_HEADERS}
  FORBIDDEN ${QUILLET_ABOVE_IO} ${QUILLET_PYTHON})
quillet_check_layer("the asynchronous client"
  FILES src/async/* tests/cpp/async/* ${QUILLET_ASYNC_HEADERS}
  FORBIDDEN ${QUILLET_ABOVE_ASYNC} ${QUILLET_PYTHON})
quillet_check_layer("the blocking client"
  FILES src/blocking/* tests/cpp/blocking/* tests/fuzz/blocking/* ${QUILLET_BLOCKING_HEADERS}
  FORBIDDEN ${QUILLET_PYTHON})
# The installed headers are the consumer's API: they stand on their own.
quillet_check_layer("an installed header"
  FILES include/*
  FORBIDDEN "^\"")
quillet_check_layer("the Python module"
  FILES python/*.hpp python/*.cpp
  FORBIDDEN "^\"(protocol|io|async|blocking)/"
  ALLOWED "^\"protocol/per_thread\\.hpp\"")
quillet_check_layer("a benchmark"
  FILES benchmarks/*.hpp benchmarks/*.cpp
  FORBIDDEN "^\"(protocol|io|async|blocking)/")
# The native fake server serves the client under test: it shares none of its code.
quillet_check_layer("the native fake server"
  FILES fake_server/native/*.hpp fake_server/native/*.cpp
  FORBIDDEN "^<quillet/" "^\"(protocol|io|async|blocking|support)/" ${QUILLET_PYTHON})
# The library has its own event loop: nothing of the project depends on Asio.
quillet_check_layer("this project"
  FILES src/* include/* python/*.hpp python/*.cpp tests/*.hpp tests/*.cpp benchmarks/*.hpp benchmarks/*.cpp
        fake_server/*.hpp fake_server/*.cpp
  FORBIDDEN "^<asio[./>]")
