"""Writes the module's Python surface, as C++, from the type stub: the stub is the one
declaration of the method names, the parameter names, kinds and required counts and the
doc strings, which the interpreter and type checkers then show alike.

    surface_from_stub.py STUB HEADER

The header (namespace quillet::py::surface, in the forms of python/declarations.hpp)
holds MODULE_DOC, the stub's module docstring; <CLASS>_CLASS_DOC and <CLASS>_NEW, the
Signature of the class's __new__; for each method <METHOD>_DOC and <METHOD>, its Method:
its name, doc, Signature and bridge; and METHODS, the methods in the stub's order. Each
bridge is declared in namespace quillet::py::bridges as hdc_client_<method>, taking the
client and one value per parameter of the kind the parameter's annotation names; a
bridge defined by its qualified name that does not match fails to compile, a bridge
missing fails to link.

A class or method doc opens with the signature line and "--", from which the interpreter
takes __text_signature__; the help text (the docstring as help() shows it) follows. The
class's signature line comes from its __new__, whose first parameter the interpreter
supplies. A stub that says what the module cannot do stops the build with the line that
says it. Runs on any Python 3.9 or newer, CPython or PyPy: the build runs it with the
interpreter it builds for.
"""

import ast
import re
import sys

# Parameter annotations, as written, and the kind each converts as (python/arguments.hpp).
KINDS = {"str": "Text", "bool": "Flag", "Sequence[str]": "TextList", "str | None": "OptionalText"}
FLAG = "bool"  # the one kind that may be left out, and then is False

# The prefix of every bridge's name, before the method's.
BRIDGE_PREFIX = "hdc_client_"


def fail(node, message):
    sys.exit("%s:%d: %s" % (sys.argv[1], getattr(node, "lineno", 1), message))


def help_text(node):
    text = ast.get_docstring(node)
    if text is None:
        fail(node, "%s has no docstring" % getattr(node, "name", "the module"))
    return text


class Parameter(object):
    def __init__(self, name, annotation, default):
        self.name, self.annotation, self.default = name, annotation, default

    def written(self):
        """As the text signature writes it: "name", or "name=default"."""
        return self.name if self.default is None else "%s=%r" % (self.name, self.default)


def parameters(function, first):
    """The parameters after FIRST ("self" or "cls"), which must be plain and annotated
    with a kind of KINDS; only a flag may have a default, and that is False."""
    arguments = function.args
    if arguments.posonlyargs or arguments.kwonlyargs or arguments.vararg or arguments.kwarg:
        fail(function, "%s: only plain parameters can be written as a text signature" % function.name)
    if not arguments.args or arguments.args[0].arg != first:
        fail(function, "%s: the first parameter should be %s" % (function.name, first))
    defaults = [None] * (len(arguments.args) - len(arguments.defaults)) + list(arguments.defaults)
    found = []
    for argument, default in list(zip(arguments.args, defaults))[1:]:
        annotation = ast.unparse(argument.annotation) if argument.annotation else None
        if annotation not in KINDS:
            fail(argument, "%s: parameter %s should be annotated with one of %s, not %s"
                 % (function.name, argument.arg, ", ".join(KINDS), annotation))
        value = None
        if default is not None:
            value = ast.literal_eval(default)
            if annotation != FLAG or value is not False:
                fail(argument, "%s: parameter %s: only a flag (%s) may have a default, and that is False"
                     % (function.name, argument.arg, FLAG))
        found.append(Parameter(argument.arg, annotation, value))
    return found


def constant_name(name):
    """list_targets -> LIST_TARGETS, HdcClient -> HDC_CLIENT."""
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name).upper()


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


def text_constant(name, text):
    return "inline constexpr char %s[] =\n%s;" % (name, c_literal(text))


def signature(constant, function_name, found):
    """The parameter names of one parameter list, its kinds, and its Signature."""
    kinds = ", ".join(KINDS[p.annotation] for p in found)
    names = ", ".join('"%s"' % p.name for p in found)
    required = sum(1 for p in found if p.default is None)
    table = '{"%s", %s, %d}' % (function_name, constant + "_PARAMETERS" if found else "{}", required)
    return ("inline constexpr const char* %s_PARAMETERS[] = {%s};\n" % (constant, names) if found else "",
            kinds, "Signature<%s>{%s}" % (kinds, table))


def bridge_declaration(name, found):
    values = "".join(", %s::Value %s" % (KINDS[p.annotation], p.name) for p in found)
    return "PyObject* %s%s(BlockingHdcClient& client%s);" % (BRIDGE_PREFIX, name, values)


def surface(tree):
    """The header's text for the module TREE."""
    module_doc = help_text(tree)
    classes = [node for node in tree.body if isinstance(node, ast.ClassDef)]
    if len(classes) != 1:
        fail(tree.body[0] if tree.body else tree, "the stub should declare one class, not %d" % len(classes))
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            fail(node, "the module defines no functions, so the stub declares none: %s" % node.name)
    cls = classes[0]
    methods = []
    new = None
    for node in cls.body[1 if ast.get_docstring(cls) is not None else 0:]:
        if not isinstance(node, ast.FunctionDef):
            fail(node, "%s should declare methods alone" % cls.name)
        if node.name == "__new__":
            new = node
        elif node.name.startswith("_"):
            fail(node, "%s: only __new__ and public methods can be declared" % node.name)
        else:
            methods.append(node)
    if new is None:
        fail(cls, "%s declares no __new__ to take its signature from" % cls.name)

    class_constant = constant_name(cls.name)
    new_parameters = parameters(new, "cls")
    class_doc = "%s(%s)\n--\n\n%s" % (cls.name, ", ".join(p.written() for p in new_parameters), help_text(cls))
    names, _, new_signature = signature(class_constant + "_NEW", "__new__", new_parameters)
    parts = [text_constant("MODULE_DOC", module_doc),
             text_constant(class_constant + "_CLASS_DOC", class_doc),
             names + "inline constexpr auto %s_NEW = %s;" % (class_constant, new_signature)]
    declarations = []
    for method in methods:
        constant = constant_name(method.name)
        found = parameters(method, "self")
        doc = "%s(%s)\n--\n\n%s" % (method.name, ", ".join(["$self"] + [p.written() for p in found]),
                                    help_text(method))
        names, kinds, method_signature = signature(constant, method.name, found)
        parts.append(text_constant(constant + "_DOC", doc) + "\n" + names +
                     "inline constexpr Method<%s> %s{\"%s\", %s_DOC, %s, bridges::%s%s};"
                     % (kinds, constant, method.name, constant, method_signature, BRIDGE_PREFIX, method.name))
        declarations.append(bridge_declaration(method.name, found))
    parts.append("// The methods in the stub's order.\ninline constexpr std::tuple METHODS{%s};"
                 % ", ".join("&" + constant_name(m.name) for m in methods))
    return ("#pragma once\n"
            "// Written by python/surface_from_stub.py from python/quillet_py.pyi: edit the stub.\n\n"
            "#include <Python.h>\n\n#include <tuple>\n\n#include <quillet/blocking_hdc_client.hpp>\n"
            "#include \"declarations.hpp\"\n\n"
            "namespace quillet::py {\n\n"
            "// What each method does with its converted arguments (bridges.cpp). Hidden, so\n"
            "// that a bridge left undefined fails the link of the module (which may otherwise\n"
            "// leave symbols to the interpreter).\n"
            "namespace [[gnu::visibility(\"hidden\")]] bridges {\n\n%s\n\n}  // namespace bridges\n\n"
            "namespace surface {\n\n%s\n\n}  // namespace surface\n\n"
            "}  // namespace quillet::py\n" % ("\n".join(declarations), "\n\n".join(parts)))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: surface_from_stub.py STUB HEADER")
    with open(sys.argv[1], encoding="utf-8") as stub:
        tree = ast.parse(stub.read(), sys.argv[1])
    text = surface(tree)
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
