#include <quillet/blocking_hdc_client.hpp>

#include <cstdio>
#include <cstdlib>

namespace quillet {

namespace {

// A client destroyed, or moved over, from inside a call (by a TextStorage's grow, say)
// would free what a running loop still uses, its own or another's. A destructor cannot
// unwind, so the fault ends the process with its message before anything is freed, as
// the destruction of a joinable std::thread does.
void refuse_destruction_while_driving() noexcept {
    if (!EventLoop::driving_on_this_thread()) [[likely]]
        return;
    std::fputs("internal fault: cannot destroy a client on a thread that is driving an event loop\n", stderr);
    std::abort();
}

}  // namespace

Result<BlockingHdcClient> BlockingHdcClient::connect(std::string_view addr) {
    auto created = EventLoop::create();
    if (!created) return fail(std::move(created.error()));
    EventLoop& runtime = **created;
    auto inner = runtime.run(AsyncHdcClient::connect(runtime, addr));
    if (!inner) {
        // A lookup that outlived the connect deadline is waited for here.
        runtime.shut_down();
        return fail(std::move(inner.error()));
    }
    return BlockingHdcClient(std::move(*created), std::move(*inner));
}

BlockingHdcClient::BlockingHdcClient(std::unique_ptr<EventLoop> runtime, AsyncHdcClient inner)
    : runtime_(std::move(runtime)), inner_(std::move(inner)) {}

BlockingHdcClient& BlockingHdcClient::operator=(BlockingHdcClient&& other) noexcept {
    if (this != &other) {
        if (runtime_) {
            refuse_destruction_while_driving();
            runtime_->shut_down();
        }
        inner_ = std::move(other.inner_);
        runtime_ = std::move(other.runtime_);
    }
    return *this;
}

// The workers first (a running lookup is waited for), then the connection (inner_ goes
// before runtime_), then the rest of the loop. A moved-from client holds nothing.
BlockingHdcClient::~BlockingHdcClient() {
    if (!runtime_) return;
    refuse_destruction_while_driving();
    runtime_->shut_down();
}

Result<std::vector<std::string>> BlockingHdcClient::list_targets() { return runtime_->run(inner_.list_targets()); }

Status BlockingHdcClient::connect_device(std::string_view device_id) {
    return runtime_->run(inner_.connect_device(device_id));
}

Result<TextBuffer> BlockingHdcClient::shell(std::string_view command, TextBuffer output) {
    return runtime_->run(inner_.shell(command, std::move(output)));
}

Result<TextBuffer> BlockingHdcClient::fport(ForwardNode local, ForwardNode remote) {
    return runtime_->run(inner_.fport(std::move(local), std::move(remote)));
}

Result<TextBuffer> BlockingHdcClient::rport(ForwardNode remote, ForwardNode local) {
    return runtime_->run(inner_.rport(std::move(remote), std::move(local)));
}

Result<TextBuffer> BlockingHdcClient::fport_remove(std::string_view task_str) {
    return runtime_->run(inner_.fport_remove(task_str));
}

Result<TextBuffer> BlockingHdcClient::install(std::span<const std::string> packages, bool replace, bool shared,
                                              TextBuffer output) {
    return runtime_->run(inner_.install(packages, replace, shared, std::move(output)));
}

Result<TextBuffer> BlockingHdcClient::uninstall(std::string_view package, bool keep_data, bool shared) {
    return runtime_->run(inner_.uninstall(package, keep_data, shared));
}

Result<TextBuffer> BlockingHdcClient::file_send(std::string_view local_path, std::string_view remote_path,
                                                TransferOptions options, TextBuffer output) {
    return runtime_->run(inner_.file_send(local_path, remote_path, options, std::move(output)));
}

Result<TextBuffer> BlockingHdcClient::file_recv(std::string_view remote_path, std::string_view local_path,
                                                TransferOptions options, TextBuffer output) {
    return runtime_->run(inner_.file_recv(remote_path, local_path, options, std::move(output)));
}

Result<TextBuffer> BlockingHdcClient::hilog(std::optional<std::string_view> args, TextBuffer output) {
    return runtime_->run(inner_.hilog(args, std::move(output)));
}

Result<TextBuffer> BlockingHdcClient::wait_for_device() { return runtime_->run(inner_.wait_for_device()); }

}  // namespace quillet
