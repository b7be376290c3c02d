// What each method of HdcClient does with its converted arguments: one operation of the
// blocking client, and its result as a Python object. The entry (methods.cpp) has taken
// the object and converted the arguments; the result or error is formed before it gives
// the object back. Each bridge is defined by its qualified name, so that one whose
// parameters differ from the stub's declaration (surface.hpp) does not compile.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillet/forward_node.hpp>
#include <quillet/transfer_options.hpp>
#include "errors.hpp"
#include "results.hpp"
#include "surface.hpp"

namespace quillet::py {

namespace {

// The two transfers differ only in the order of their path parameters and the operation
// they run.
template <auto Operation>
PyObject* transfer(BlockingHdcClient& client, std::string_view first, std::string_view second,
                   TransferOptions options) {
    StrOutput output;
    return text_result((client.*Operation)(first, second, options, output.buffer()), output);
}

// fport and rport: both texts were converted before either is parsed, so a wrong type
// in the second argument is reported even when the first does not parse.
template <auto Operation>
PyObject* port_mapping(BlockingHdcClient& client, std::string_view first, std::string_view second) {
    Result<ForwardNode> first_node = ForwardNode::parse(first);
    if (!first_node) return raise_client_error(std::move(first_node.error()));
    Result<ForwardNode> second_node = ForwardNode::parse(second);
    if (!second_node) return raise_client_error(std::move(second_node.error()));
    return text_result((client.*Operation)(std::move(*first_node), std::move(*second_node)));
}

}  // namespace

PyObject* bridges::hdc_client_list_targets(BlockingHdcClient& client) { return list_result(client.list_targets()); }

PyObject* bridges::hdc_client_connect_device(BlockingHdcClient& client, std::string_view device_id) {
    return none_result(client.connect_device(device_id));
}

PyObject* bridges::hdc_client_shell(BlockingHdcClient& client, std::string_view command) {
    StrOutput output;
    return text_result(client.shell(command, output.buffer()), output);
}

PyObject* bridges::hdc_client_file_send(BlockingHdcClient& client, std::string_view local_path,
                                        std::string_view remote_path, bool compress, bool hold_timestamp,
                                        bool sync_mode, bool mode_sync) {
    return transfer<&BlockingHdcClient::file_send>(
        client, local_path, remote_path,
        {.hold_timestamp = hold_timestamp, .sync_mode = sync_mode, .compress = compress, .mode_sync = mode_sync});
}

PyObject* bridges::hdc_client_file_recv(BlockingHdcClient& client, std::string_view remote_path,
                                        std::string_view local_path, bool compress, bool hold_timestamp, bool sync_mode,
                                        bool mode_sync) {
    return transfer<&BlockingHdcClient::file_recv>(
        client, remote_path, local_path,
        {.hold_timestamp = hold_timestamp, .sync_mode = sync_mode, .compress = compress, .mode_sync = mode_sync});
}

PyObject* bridges::hdc_client_fport(BlockingHdcClient& client, std::string_view local, std::string_view remote) {
    return port_mapping<&BlockingHdcClient::fport>(client, local, remote);
}

PyObject* bridges::hdc_client_rport(BlockingHdcClient& client, std::string_view remote, std::string_view local) {
    return port_mapping<&BlockingHdcClient::rport>(client, remote, local);
}

PyObject* bridges::hdc_client_fport_remove(BlockingHdcClient& client, std::string_view task_str) {
    return text_result(client.fport_remove(task_str));
}

PyObject* bridges::hdc_client_install(BlockingHdcClient& client, std::vector<std::string> packages, bool replace,
                                      bool shared) {
    StrOutput output;
    return text_result(client.install(packages, replace, shared, output.buffer()), output);
}

PyObject* bridges::hdc_client_uninstall(BlockingHdcClient& client, std::string_view package, bool keep_data,
                                        bool shared) {
    return text_result(client.uninstall(package, keep_data, shared));
}

PyObject* bridges::hdc_client_hilog(BlockingHdcClient& client, std::optional<std::string_view> args) {
    StrOutput output;
    return text_result(client.hilog(args, output.buffer()), output);
}

PyObject* bridges::hdc_client_wait_for_device(BlockingHdcClient& client) {
    return text_result(client.wait_for_device());
}

}  // namespace quillet::py
