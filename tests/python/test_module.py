"""The module object, the class object and their docs."""

import ast
import importlib
import os
import shutil
import subprocess
import sys
import weakref

import pytest

import quillet_py
from conftest import IS_PYPY
from method_docs import METHOD_DOCS
from quillet_py import HdcClient

STANDARD_MODULE_ATTRIBUTES = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}
METHOD_NAMES = list(METHOD_DOCS)
STUB = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "python", "quillet_py.pyi")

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
    assert quillet_py.__doc__ == "HDC Python module - HarmonyOS Device Connector client library"
    assert quillet_py.__all__ == ["HdcClient"]
    assert type(quillet_py.__all__) is list
    assert set(vars(quillet_py)) - STANDARD_MODULE_ATTRIBUTES == {"__all__", "HdcClient"}


@pytest.mark.parametrize("attribute, expected", [
    ("__name__", "HdcClient"),
    ("__qualname__", "HdcClient"),
    ("__module__", "builtins"),
    ("__doc__", "Python wrapper for HDC client"),
    ("__text_signature__", "(addr)"),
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
    signature_line, help_text = METHOD_DOCS[name]
    method = getattr(HdcClient, name)
    assert method.__doc__ == help_text
    assert name + method.__text_signature__ == signature_line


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


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm from binutils")
def test_only_the_init_function_is_exported():
    listing = subprocess.run(["nm", "-D", "--defined-only", quillet_py.__file__],
                             check=True, capture_output=True, text=True).stdout
    assert [line.split()[-1] for line in listing.splitlines()] == ["PyInit_quillet_py"]


def stub_class():
    with open(STUB) as source:
        tree = ast.parse(source.read())
    return next(node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "HdcClient")


def test_stub_declares_every_method_with_its_doc():
    methods = {node.name: node for node in stub_class().body if isinstance(node, ast.FunctionDef)}
    assert set(methods) == {"__new__"} | set(METHOD_NAMES)
    for name in METHOD_NAMES:
        signature_line, help_text = METHOD_DOCS[name]
        node = methods[name]
        assert ast.get_docstring(node) == help_text
        parameters = [arg.arg for arg in node.args.args]
        defaults = [None] * (len(parameters) - len(node.args.defaults)) + [
            ast.literal_eval(default) for default in node.args.defaults]
        written = ", ".join(["$self"] + [
            p if d is None else "%s=%r" % (p, d) for p, d in zip(parameters[1:], defaults[1:])])
        assert "%s(%s)" % (name, written) == signature_line
