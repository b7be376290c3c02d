# The interpreter the module is built for, with its headers: a Python without them
# stops the configure with the package that brings them, since distributions ship an
# interpreter's headers apart from it. FindPython, asked for headers where there are
# none, fails with a page of errors about files in the include folder instead, so the
# folder is looked at first: the one named to the build (pip's backend names the
# interpreter's own), else the one the interpreter reports.

# quillet_python_lacks(WHAT): stops the configure, naming WHAT as missing, the packages
# that bring Python's headers, and how to build for another Python.
function(quillet_python_lacks what)
  set(versioned "python3.X-dev")
  if(Python_INTERPRETER_ID STREQUAL "Python" AND DEFINED Python_VERSION_MINOR)
    set(versioned "python3.${Python_VERSION_MINOR}-dev")
  endif()
  message(FATAL_ERROR
    "${what}. The module quillet_py is built against the C headers of the Python that "
    "will import it. Install them with the system's package manager:\n"
    "  Debian, Ubuntu:  apt-get install python3-dev (or ${versioned})  for CPython\n"
    "                   apt-get install pypy3-dev                      for PyPy\n"
    "  Fedora:          dnf install python3-devel                      for CPython\n"
    "                   dnf install pypy3-devel                        for PyPy\n"
    "or build for another Python, one that has its headers:\n"
    "  /path/to/python -m pip install .\n"
    "  cmake -DPython_EXECUTABLE=/path/to/python ...")
endfunction()

find_package(Python COMPONENTS Interpreter)
if(NOT Python_Interpreter_FOUND)
  quillet_python_lacks("No Python interpreter was found")
endif()
set(quillet_python "CPython ${Python_VERSION} (${Python_EXECUTABLE})")
if(Python_INTERPRETER_ID STREQUAL "PyPy")
  set(quillet_python "PyPy ${Python_VERSION} (${Python_EXECUTABLE})")
endif()

set(quillet_python_include "${Python_INCLUDE_DIR}")
if(NOT quillet_python_include)
  execute_process(
    COMMAND "${Python_EXECUTABLE}" -c "import sysconfig; print(sysconfig.get_path('include'))"
    OUTPUT_VARIABLE quillet_python_include
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT EXISTS "${quillet_python_include}/Python.h")
  quillet_python_lacks(
    "The headers of ${quillet_python} are missing: no Python.h in ${quillet_python_include}")
endif()

find_package(Python COMPONENTS Interpreter Development.Module)
if(NOT Python_Development.Module_FOUND)
  quillet_python_lacks("FindPython found no headers of ${quillet_python}")
endif()
