// One call: count and keyword check -> check and take `self` -> convert the arguments in
// parameter order -> (fport, rport) parse both end points -> one blocking operation with
// the interpreter lock held -> result object -> give `self` back (on every exit, by
// ClientBorrow's destructor). A failure at any step ends the call before anything later
// runs, so nothing is sent for a bad argument.

#include "methods.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillet/forward_node.hpp>
#include <quillet/transfer_options.hpp>
#include "arguments.hpp"
#include "borrow.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "results.hpp"

namespace quillet::py {

namespace {

using Args = PyObject* const*;

constexpr const char* CONNECT_DEVICE_PARAMETERS[] = {"device_id"};
constexpr const char* SHELL_PARAMETERS[] = {"command"};
constexpr const char* FILE_SEND_PARAMETERS[] = {"local_path",     "remote_path", "compress",
                                                "hold_timestamp", "sync_mode",   "mode_sync"};
constexpr const char* FILE_RECV_PARAMETERS[] = {"remote_path",    "local_path", "compress",
                                                "hold_timestamp", "sync_mode",  "mode_sync"};
constexpr const char* FPORT_PARAMETERS[] = {"local", "remote"};
constexpr const char* RPORT_PARAMETERS[] = {"remote", "local"};
constexpr const char* FPORT_REMOVE_PARAMETERS[] = {"task_str"};
constexpr const char* INSTALL_PARAMETERS[] = {"packages", "replace", "shared"};
constexpr const char* UNINSTALL_PARAMETERS[] = {"package", "keep_data", "shared"};
constexpr const char* HILOG_PARAMETERS[] = {"args"};

constexpr ArgumentTable CONNECT_DEVICE_ARGUMENTS{"connect_device", CONNECT_DEVICE_PARAMETERS, 1};
constexpr ArgumentTable SHELL_ARGUMENTS{"shell", SHELL_PARAMETERS, 1};
constexpr ArgumentTable FILE_SEND_ARGUMENTS{"file_send", FILE_SEND_PARAMETERS, 2};
constexpr ArgumentTable FILE_RECV_ARGUMENTS{"file_recv", FILE_RECV_PARAMETERS, 2};
constexpr ArgumentTable FPORT_ARGUMENTS{"fport", FPORT_PARAMETERS, 2};
constexpr ArgumentTable RPORT_ARGUMENTS{"rport", RPORT_PARAMETERS, 2};
constexpr ArgumentTable FPORT_REMOVE_ARGUMENTS{"fport_remove", FPORT_REMOVE_PARAMETERS, 1};
constexpr ArgumentTable INSTALL_ARGUMENTS{"install", INSTALL_PARAMETERS, 1};
constexpr ArgumentTable UNINSTALL_ARGUMENTS{"uninstall", UNINSTALL_PARAMETERS, 1};
constexpr ArgumentTable HILOG_ARGUMENTS{"hilog", HILOG_PARAMETERS, 1};

// --- bridges ---------------------------------------------------------------------------

PyObject* list_targets(PyObject* self) {
    ClientBorrow borrow(self);
    if (!borrow) return nullptr;
    return list_result(borrow.client().list_targets());
}

PyObject* wait_for_device(PyObject* self) {
    ClientBorrow borrow(self);
    if (!borrow) return nullptr;
    return text_result(borrow.client().wait_for_device());
}

PyObject* connect_device(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* slots[1] = {};
    if (!extract_arguments(CONNECT_DEVICE_ARGUMENTS, args, nargs, kwnames, slots)) return nullptr;
    ClientBorrow borrow(self);
    if (!borrow) return nullptr;
    std::string_view device_id;
    if (!convert_text(slots[0], "device_id", device_id)) return nullptr;
    return none_result(borrow.client().connect_device(device_id));
}

PyObject* shell(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* slots[1] = {};
    if (!extract_arguments(SHELL_ARGUMENTS, args, nargs, kwnames, slots)) return nullptr;
    ClientBorrow borrow(self);
    if (!borrow) return nullptr;
    std::string_view command;
    if (!convert_text(slots[0], "command", command)) return nullptr;
    StrOutput output;
    return text_result(borrow.client().shell(command, output.buffer()), output);
}

// The two transfers differ only in the order of their path parameters and the
// operation they run; the flags go into TransferOptions by name.
template <auto Operation>
PyObject* transfer(const ArgumentTable& table, PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* slots[6] = {};
    if (!extract_arguments(table, args, nargs, kwnames, slots)) return nullptr;
    ClientBorrow borrow(self);
    if (!borrow) return nullptr;
    std::string_view first;
    std::string_view second;
    TransferOptions options;
    if (!convert_text(slots[0], table.parameters[0], first) || !convert_text(slots[1], table.parameters[1], second) ||
        !convert_flag(slots[2], "compress", options.compress) ||
        !convert_flag(slots[3], "hold_timestamp", options.hold_timestamp) ||
        !convert_flag(slots[4], "sync_mode", options.sync_mode) ||
        !convert_flag(slots[5], "mode_sync", options.mode_sync))
        return nullptr;
    StrOutput output;
    return text_result((borrow.client().*Operation)(first, second, options, output.buffer()), output);
}

PyObject* file_send(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return transfer<&BlockingHdcClient::file_send>(FILE_SEND_ARGUMENTS, self, args, nargs, kwnames);
}

PyObject* file_recv(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return transfer<&BlockingHdcClient::file_recv>(FILE_RECV_ARGUMENTS, self, args, nargs, kwnames);
}

// fport and rport: both texts are converted before either is parsed, so a wrong type
// in the second argument is reported even when the first does not parse.
template <auto Operation>
PyObject* port_mapping(const ArgumentTable& table, PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* slots[2] = {};
    if (!extract_arguments(table, args, nargs, kwnames, slots)) return nullptr;
    ClientBorrow borrow(self);
    if (!borrow) return nullptr;
    std::string_view first_text;
    std::string_view second_text;
    if (!convert_text(slots[0], table.parameters[0], first_text) ||
        !convert_text(slots[1], table.parameters[1], second_text))
        return nullptr;
    Result<ForwardNode> first = ForwardNode::parse(first_text);
    if (!first) return raise_client_error(std::move(first.error()));
    Result<ForwardNode> second = ForwardNode::parse(second_text);
    if (!second) return raise_client_error(std::move(second.error()));
    return text_result((borrow.client().*Operation)(std::move(*first), std::move(*second)));
}

PyObject* fport(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return port_mapping<&BlockingHdcClient::fport>(FPORT_ARGUMENTS, self, args, nargs, kwnames);
}

PyObject* rport(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return port_mapping<&BlockingHdcClient::rport>(RPORT_ARGUMENTS, self, args, nargs, kwnames);
}

PyObject* fport_remove(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* slots[1] = {};
    if (!extract_arguments(FPORT_REMOVE_ARGUMENTS, args, nargs, kwnames, slots)) return nullptr;
    ClientBorrow borrow(self);
    if (!borrow) return nullptr;
    std::string_view task_str;
    if (!convert_text(slots[0], "task_str", task_str)) return nullptr;
    return text_result(borrow.client().fport_remove(task_str));
}

PyObject* install(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* slots[3] = {};
    if (!extract_arguments(INSTALL_ARGUMENTS, args, nargs, kwnames, slots)) return nullptr;
    ClientBorrow borrow(self);
    if (!borrow) return nullptr;
    // Runs the caller's iteration code while the object is already taken.
    std::optional<std::vector<std::string>> packages = extract_text_list_argument(slots[0]);
    if (!packages) return wrap_argument_error("packages");
    bool replace = false;
    bool shared = false;
    if (!convert_flag(slots[1], "replace", replace) || !convert_flag(slots[2], "shared", shared)) return nullptr;
    StrOutput output;
    return text_result(borrow.client().install(*packages, replace, shared, output.buffer()), output);
}

PyObject* uninstall(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* slots[3] = {};
    if (!extract_arguments(UNINSTALL_ARGUMENTS, args, nargs, kwnames, slots)) return nullptr;
    ClientBorrow borrow(self);
    if (!borrow) return nullptr;
    std::string_view package;
    bool keep_data = false;
    bool shared = false;
    if (!convert_text(slots[0], "package", package) || !convert_flag(slots[1], "keep_data", keep_data) ||
        !convert_flag(slots[2], "shared", shared))
        return nullptr;
    return text_result(borrow.client().uninstall(package, keep_data, shared));
}

PyObject* hilog(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* slots[1] = {};
    if (!extract_arguments(HILOG_ARGUMENTS, args, nargs, kwnames, slots)) return nullptr;
    ClientBorrow borrow(self);
    if (!borrow) return nullptr;
    // None asks for the log without arguments; "" is an argument, if an empty one.
    std::optional<std::string_view> hilog_args;
    if (slots[0] != Py_None) {
        std::string_view text;
        if (!convert_text(slots[0], "args", text)) return nullptr;
        hilog_args = text;
    }
    StrOutput output;
    return text_result(borrow.client().hilog(hilog_args, output.buffer()), output);
}

// --- C entries -------------------------------------------------------------------------

// Each entry only hands its arguments and its bridge to method_entry.
PyObject* hdc_client_list_targets(PyObject* self, PyObject*) {
    return method_entry([=] { return list_targets(self); });
}

PyObject* hdc_client_connect_device(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return method_entry([=] { return connect_device(self, args, nargs, kwnames); });
}

PyObject* hdc_client_shell(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return method_entry([=] { return shell(self, args, nargs, kwnames); });
}

PyObject* hdc_client_file_send(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return method_entry([=] { return file_send(self, args, nargs, kwnames); });
}

PyObject* hdc_client_file_recv(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return method_entry([=] { return file_recv(self, args, nargs, kwnames); });
}

PyObject* hdc_client_fport(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return method_entry([=] { return fport(self, args, nargs, kwnames); });
}

PyObject* hdc_client_rport(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return method_entry([=] { return rport(self, args, nargs, kwnames); });
}

PyObject* hdc_client_fport_remove(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return method_entry([=] { return fport_remove(self, args, nargs, kwnames); });
}

PyObject* hdc_client_install(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return method_entry([=] { return install(self, args, nargs, kwnames); });
}

PyObject* hdc_client_uninstall(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return method_entry([=] { return uninstall(self, args, nargs, kwnames); });
}

PyObject* hdc_client_hilog(PyObject* self, Args args, Py_ssize_t nargs, PyObject* kwnames) {
    return method_entry([=] { return hilog(self, args, nargs, kwnames); });
}

PyObject* hdc_client_wait_for_device(PyObject* self, PyObject*) {
    return method_entry([=] { return wait_for_device(self); });
}

// The method table stores every entry under the generic function type; the flags tell
// the interpreter the real one.
template <class Function> PyCFunction entry(Function function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

constexpr int NO_ARGUMENTS = METH_NOARGS;
constexpr int FAST_CALL = METH_FASTCALL | METH_KEYWORDS;

}  // namespace

PyMethodDef HDC_CLIENT_METHODS[13] = {
    {"list_targets", entry(hdc_client_list_targets), NO_ARGUMENTS, docs::LIST_TARGETS_DOC},
    {"connect_device", entry(hdc_client_connect_device), FAST_CALL, docs::CONNECT_DEVICE_DOC},
    {"shell", entry(hdc_client_shell), FAST_CALL, docs::SHELL_DOC},
    {"file_send", entry(hdc_client_file_send), FAST_CALL, docs::FILE_SEND_DOC},
    {"file_recv", entry(hdc_client_file_recv), FAST_CALL, docs::FILE_RECV_DOC},
    {"fport", entry(hdc_client_fport), FAST_CALL, docs::FPORT_DOC},
    {"rport", entry(hdc_client_rport), FAST_CALL, docs::RPORT_DOC},
    {"fport_remove", entry(hdc_client_fport_remove), FAST_CALL, docs::FPORT_REMOVE_DOC},
    {"install", entry(hdc_client_install), FAST_CALL, docs::INSTALL_DOC},
    {"uninstall", entry(hdc_client_uninstall), FAST_CALL, docs::UNINSTALL_DOC},
    {"hilog", entry(hdc_client_hilog), FAST_CALL, docs::HILOG_DOC},
    {"wait_for_device", entry(hdc_client_wait_for_device), NO_ARGUMENTS, docs::WAIT_FOR_DEVICE_DOC},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace quillet::py
