"""Writes the C++ header of the module's doc strings from the type stub, so that each
text is written once, in the stub, and the interpreter and type checkers show the same.

    docs_from_stub.py STUB HEADER

The header holds MODULE_DOC (the stub's module docstring), <CLASS>_CLASS_DOC for the
stub's one class and <METHOD>_DOC for each of its methods. A class or method doc opens
with the signature line and "--", from which the interpreter takes __text_signature__;
the help text (the docstring as help() shows it) follows. The class's signature line
comes from its __new__, whose first parameter the interpreter supplies. Runs on any
Python 3.9 or newer, CPython or PyPy: the build runs it with the interpreter it builds for.
"""

import ast
import re
import sys


def fail(node, message):
    sys.exit("%s:%d: %s" % (sys.argv[1], getattr(node, "lineno", 1), message))


def parameter_list(function, first):
    """The written parameters: FIRST ("$self", or None to leave it out) in place of the
    function's first one, then each name with "=default" where there is one."""
    arguments = function.args
    if arguments.posonlyargs or arguments.kwonlyargs or arguments.vararg or arguments.kwarg:
        fail(function, "%s: only plain parameters can be written as a text signature" % function.name)
    names = [argument.arg for argument in arguments.args[1:]]
    defaults = [None] * (len(arguments.args) - len(arguments.defaults)) + arguments.defaults
    written = [name if default is None else "%s=%r" % (name, ast.literal_eval(default))
               for name, default in zip(names, defaults[1:])]
    return ", ".join(([first] if first else []) + written)


def help_text(node):
    text = ast.get_docstring(node)
    if text is None:
        fail(node, "%s has no docstring" % getattr(node, "name", "the module"))
    return text


def with_signature(name, function, first):
    return "%s(%s)\n--\n\n%s" % (name, parameter_list(function, first), help_text(function))


def constant_name(name):
    """list_targets -> LIST_TARGETS, HdcClient -> HDC_CLIENT."""
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name).upper()


def docs(tree):
    """(constant name, text) for the module, its class and the class's methods."""
    classes = [node for node in tree.body if isinstance(node, ast.ClassDef)]
    if len(classes) != 1:
        fail(tree.body[0], "the stub should declare one class, not %d" % len(classes))
    cls = classes[0]
    methods = {node.name: node for node in cls.body if isinstance(node, ast.FunctionDef)}
    if "__new__" not in methods:
        fail(cls, "%s declares no __new__ to take its signature from" % cls.name)
    class_doc = "%s(%s)\n--\n\n%s" % (cls.name, parameter_list(methods.pop("__new__"), None), help_text(cls))
    return ([("MODULE_DOC", help_text(tree)), (constant_name(cls.name) + "_CLASS_DOC", class_doc)] +
            [(constant_name(name) + "_DOC", with_signature(name, method, "$self"))
             for name, method in methods.items()])


def c_literal(text):
    """TEXT as adjacent C++ string literals, a line each, its UTF-8 bytes exactly."""
    def escaped(line):
        return "".join(
            "\\" + chr(byte) if chr(byte) in '\\"' else
            chr(byte) if 0x20 <= byte < 0x7F else
            "\\%03o" % byte
            for byte in line.encode("utf-8"))
    lines = text.split("\n")
    return "\n".join('    "%s%s"' % (escaped(line), "\\n" if i < len(lines) - 1 else "")
                     for i, line in enumerate(lines))


def header(tree):
    constants = "\n\n".join("constexpr char %s[] =\n%s;" % (name, c_literal(text)) for name, text in docs(tree))
    return ("#pragma once\n"
            "// Written by python/docs_from_stub.py from python/quillet_py.pyi: edit the stub.\n\n"
            "namespace quillet::py::docs {\n\n%s\n\n}  // namespace quillet::py::docs\n" % constants)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: docs_from_stub.py STUB HEADER")
    with open(sys.argv[1], encoding="utf-8") as stub:
        tree = ast.parse(stub.read(), sys.argv[1])
    text = header(tree)
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
