"""For gdb, which runs a child interpreter for the import tests: makes one call that the
module makes of an interpreter function fail at once, returning a failure value without
setting an exception, as a misbehaving interpreter would. x86-64 only.

    gdb -batch -ex "break PyInit_quillet_py" -ex run -ex delete -ex "source failing_call.py"
        -ex "python fail_call('PyObject_SetAttr', 2, -1)" -ex continue --args python ...
"""

import gdb


class FailingCall(gdb.Breakpoint):
    def __init__(self, function, nth, result):
        # On the first instruction the return address is still on top of the stack, so the
        # call can be ended there as its own return would end it.
        super(FailingCall, self).__init__("*" + function, internal=True)
        self.nth, self.result, self.calls = nth, result, 0

    def stop(self):
        back = int(gdb.parse_and_eval("*(unsigned long *)$sp"))
        if "quillet_py" not in (gdb.solib_name(back) or ""):
            return False  # the interpreter's own calls run as they are
        self.calls += 1
        if self.calls == self.nth:
            gdb.execute("set $rax = %d" % self.result)
            gdb.execute("set $sp = $sp + 8")
            gdb.execute("set $pc = %d" % back)
        return False


def fail_call(function, nth, result):
    """The `nth` call of `function` from the module returns `result` and runs nothing."""
    FailingCall(function, nth, result)
