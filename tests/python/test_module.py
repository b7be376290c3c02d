"""The module object, the class object and their docs, which must be the stub's."""

import ast
import importlib
import json
import os
import platform
import shutil
import subprocess
import sys
import weakref

import pytest

import quillet_py
from conftest import IS_PYPY
from quillet_py import HdcClient
from stub import stub_class, stub_methods, stub_module, stub_text_signature

STANDARD_MODULE_ATTRIBUTES = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}
METHOD_NAMES = ["list_targets", "connect_device", "shell", "file_send", "file_recv", "fport", "rport",
                "fport_remove", "install", "uninstall", "hilog", "wait_for_device"]


pypy_no_method_docs = pytest.mark.skipif(
    IS_PYPY, reason="PyPy's cpyext method descriptors drop ml_doc: no __doc__, no __text_signature__")
pypy_type_attributes = pytest.mark.skipif(
    IS_PYPY, reason="PyPy gives every cpyext heap type __dict__ and __weakref__, so its instances "
                    "take attributes and weak references")
pypy_subclassing = pytest.mark.skipif(
    IS_PYPY, reason="PyPy's cpyext ignores a missing Py_TPFLAGS_BASETYPE and allows subclasses")
pypy_reimport = pytest.mark.skipif(
    IS_PYPY, reason="PyPy builds a new module object on a repeated import instead of returning "
                    "the one PyInit_quillet_py hands back")


def test_module_attributes():
    assert quillet_py.__name__ == "quillet_py"
    assert quillet_py.__doc__ == ast.get_docstring(stub_module())
    assert quillet_py.__all__ == ["HdcClient"]
    assert type(quillet_py.__all__) is list
    assert set(vars(quillet_py)) - STANDARD_MODULE_ATTRIBUTES == {"__all__", "HdcClient"}


@pytest.mark.parametrize("attribute, expected", [
    ("__name__", "HdcClient"),
    ("__qualname__", "HdcClient"),
    ("__module__", "builtins"),
    ("__doc__", ast.get_docstring(stub_class())),
    ("__text_signature__", stub_text_signature(stub_methods()["__new__"], None)),
])
def test_class_attributes(attribute, expected):
    assert getattr(HdcClient, attribute) == expected


@pypy_type_attributes
def test_class_holds_exactly_the_twelve_methods():
    assert set(vars(HdcClient)) == {"__doc__", "__module__", "__new__"} | set(METHOD_NAMES)
    assert "__init__" not in vars(HdcClient)


def test_class_defines_no_other_public_names():
    assert {name for name in vars(HdcClient) if not name.startswith("__")} == set(METHOD_NAMES)


@pypy_no_method_docs
@pytest.mark.parametrize("name", METHOD_NAMES)
def test_method_doc_and_text_signature(name):
    method, declared = getattr(HdcClient, name), stub_methods()[name]
    assert method.__doc__ == ast.get_docstring(declared)
    assert method.__text_signature__ == stub_text_signature(declared, "$self")


@pypy_type_attributes
def test_instances_have_no_dict_and_no_weak_references(client):
    with pytest.raises(AttributeError):
        client.__dict__
    with pytest.raises(AttributeError):
        client.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(client)


@pypy_subclassing
def test_class_cannot_be_subclassed():
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Derived", (HdcClient,), {})


def test_internal_fault_exception_is_not_on_the_module():
    assert not [name for name, value in vars(quillet_py).items()
                if isinstance(value, type) and issubclass(value, BaseException)]


def reimport():
    saved = sys.modules.pop("quillet_py")
    try:
        return importlib.import_module("quillet_py")
    finally:
        sys.modules["quillet_py"] = saved


def test_repeated_import_keeps_the_class():
    again = reimport()
    assert again.HdcClient is HdcClient
    assert again.__all__ == ["HdcClient"]


@pypy_reimport
def test_repeated_import_returns_the_same_module():
    again = reimport()
    assert again is quillet_py
    assert again.__all__ == ["HdcClient"]


@pypy_reimport
def test_repeated_import_does_not_restore_a_removed_attribute():
    del quillet_py.HdcClient
    try:
        again = reimport()
        assert again is quillet_py
        assert not hasattr(again, "HdcClient")
    finally:
        quillet_py.HdcClient = HdcClient


# Runs the steps named on its command line: "sub" imports the module in a new interpreter,
# which then ends; "main" imports it anew in the main interpreter and shows what it holds.
SUBINTERPRETER_CHILD = r"""
import importlib, json, sys
import _xxsubinterpreters as interpreters

IMPORT = '''
try:
    import quillet_py
    print("imported", flush=True)
except ImportError as error:
    print("ImportError: %s" % error, flush=True)
'''

for step in sys.argv[1:]:
    if step == "sub":
        interpreter = interpreters.create()
        interpreters.run_string(interpreter, IMPORT)
        interpreters.destroy(interpreter)
    else:
        sys.modules.pop("quillet_py", None)
        module = importlib.import_module("quillet_py")
        print(json.dumps([repr(module.HdcClient), module.__all__, module.__doc__, id(module)]), flush=True)
"""


@pytest.mark.skipif(IS_PYPY, reason="PyPy has no subinterpreters")
@pytest.mark.parametrize("steps", [["sub", "main"], ["main", "sub", "main"]], ids=["sub first", "main first"])
def test_a_subinterpreter_is_refused_and_leaves_the_main_module_whole(steps):
    done = subprocess.run([sys.executable, "-c", SUBINTERPRETER_CHILD] + steps, capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == len(steps), lines
    modules = set()
    for step, line in zip(steps, lines):
        if step == "sub":
            assert line == "ImportError: module quillet_py does not support loading in subinterpreters"
        else:
            shown, all_names, doc, module = json.loads(line)
            assert (shown, all_names, doc) == (repr(HdcClient), ["HdcClient"], quillet_py.__doc__)
            modules.add(module)
    assert len(modules) == 1, "every import in the main interpreter returns its one module"


FAILING_CALL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "failing_call.py")

NONE_SET = "SystemError: attempted to fetch exception but none was set"

# (interpreter function, which of the module's calls of it, the failure it returns, what
# the import raises).
FAILED_CALLS = [
    ("PyErr_NewExceptionWithDoc", 1, 0, NONE_SET),  # the internal-fault class
    ("PyModule_Create2", 1, 0, NONE_SET),
    ("PyObject_SetAttr", 1, -1, NONE_SET),  # __all__
    ("PyObject_SetAttr", 2, -1, NONE_SET),  # HdcClient
    # An internal fault: a C++ exception on its way through the module to the interpreter.
    ("PyList_Append", 1, -1, "InternalFault: could not append __name__ to __all__: " + NONE_SET),
]

IMPORT_TWICE = r"""
try:
    import quillet_py
except BaseException as error:
    print("child: %s: %s" % (type(error).__name__, error))
import quillet_py
print("child:", quillet_py.__all__, quillet_py.HdcClient.__name__)
"""


@pytest.mark.skipif(shutil.which("gdb") is None or platform.machine() != "x86_64",
                    reason="makes the interpreter's calls fail through gdb, on x86-64")
@pytest.mark.parametrize("function, nth, result, raised", FAILED_CALLS, ids=["%s %d" % c[:2] for c in FAILED_CALLS])
def test_a_failed_call_that_sets_no_exception_fails_the_import_with_system_error(function, nth, result, raised):
    # PyPy names every interpreter function with PyPy in place of Py.
    if IS_PYPY:
        function = "PyPy" + function[2:]
    # gdb hangs with a sanitizer's runtime preloaded (scripts/sanitizers.sh): only the child gets it.
    env = dict(os.environ)
    preload = env.pop("LD_PRELOAD", None)
    gdb = ["gdb", "-batch", "-nx"] + (["-ex", "set environment LD_PRELOAD=" + preload] if preload else [])
    gdb += ["-ex", "set breakpoint pending on", "-ex", "break PyInit_quillet_py", "-ex", "run", "-ex", "delete",
            "-ex", "source " + FAILING_CALL, "-ex", "python fail_call(%r, %d, %d)" % (function, nth, result),
            "-ex", "continue", "--args", sys.executable, "-c", IMPORT_TWICE]
    done = subprocess.run(gdb, capture_output=True, text=True, timeout=120, env=env)
    lines = [line for line in done.stdout.splitlines() if line.startswith("child: ")]
    # A failed import leaves nothing behind: the next one starts again, and succeeds.
    assert lines == ["child: " + raised, "child: ['HdcClient'] HdcClient"], done.stdout + done.stderr
    assert "exited normally" in done.stdout, done.stdout + done.stderr


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm from binutils")
def test_only_the_init_function_is_exported():
    listing = subprocess.run(["nm", "-D", "--defined-only", quillet_py.__file__],
                             check=True, capture_output=True, text=True).stdout
    assert [line.split()[-1] for line in listing.splitlines()] == ["PyInit_quillet_py"]


def test_stub_declares_every_method_with_its_doc():
    methods = stub_methods()
    assert set(methods) == {"__new__"} | set(METHOD_NAMES)
    # What the build writes into each method's doc: a help text, a self to write as
    # "$self" and defaults it can spell.
    for name in METHOD_NAMES:
        method = methods[name]
        assert ast.get_docstring(method), name
        assert method.args.args[0].arg == "self", name
        for default in method.args.defaults:
            ast.literal_eval(default)
