"""The type stub python/quillet_py.pyi as the tests read it: apart from the build's
python/surface_from_stub.py, so that a fault there shows."""

import ast
import collections
import os

STUB = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "python", "quillet_py.pyi")

# One parameter after self or cls: its name, its annotation as written, and whether it
# must be given.
Parameter = collections.namedtuple("Parameter", "name annotation required")


def stub_module():
    with open(STUB) as source:
        return ast.parse(source.read())


def stub_class():
    return next(node for node in stub_module().body
                if isinstance(node, ast.ClassDef) and node.name == "HdcClient")


def stub_methods():
    return {node.name: node for node in stub_class().body if isinstance(node, ast.FunctionDef)}


def stub_parameters(function):
    arguments = function.args.args[1:]
    optional = len(function.args.defaults)
    return [Parameter(a.arg, ast.unparse(a.annotation), i < len(arguments) - optional)
            for i, a in enumerate(arguments)]


def stub_text_signature(function, first):
    """The parameter list the interpreter should show for FUNCTION of the stub: FIRST (or
    nothing when None) for self or cls, then the names, "name=default" where there is one."""
    parameters = [arg.arg for arg in function.args.args]
    defaults = [None] * (len(parameters) - len(function.args.defaults)) + [
        ast.literal_eval(default) for default in function.args.defaults]
    return "(%s)" % ", ".join(([first] if first else []) + [
        p if d is None else "%s=%r" % (p, d) for p, d in zip(parameters[1:], defaults[1:])])
