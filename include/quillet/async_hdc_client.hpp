#pragma once
// One connection to the HDC host server. States: *ready* (stream present, handshake
// done), *without stream* (after connect_device dropped it) and *stream without
// handshake*; only a ready client sends requests and reads replies. Nothing here
// notices a lost connection: failures leave the state as it was, and nothing is drained.
//
// Every operation is a task of the client's event loop, run there one at a time
// (EventLoop::run). A command is its text, sent in one packet, and the reading algorithm
// of its replies, which one driver, request(), runs over the stream.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quillet/event_loop.hpp>
#include <quillet/forward_node.hpp>
#include <quillet/hdc_error.hpp>
#include <quillet/task.hpp>
#include <quillet/text_buffer.hpp>
#include <quillet/transfer_options.hpp>

namespace quillet {

class PacketStream;
class ReplyReading;
struct CollectingRules;
enum class PayloadForm;

class AsyncHdcClient {
public:
    // A new client connected to `addr` with its handshake done (no connect key).
    [[nodiscard]] static Task<Result<AsyncHdcClient>> connect(EventLoop& loop, std::string_view addr);

    AsyncHdcClient(AsyncHdcClient&&) noexcept;
    AsyncHdcClient& operator=(AsyncHdcClient&&) noexcept;
    // Closes the socket, if any; nothing is sent first.
    ~AsyncHdcClient();

    // Connection and handshake.
    [[nodiscard]] Task<Status> open_channel();
    [[nodiscard]] Task<Status> handshake(std::optional<std::string_view> key);
    [[nodiscard]] Task<Status> connect_device(std::string_view device_id);

    // Requests and replies. A read under a deadline gives HdcError::Timeout once its
    // deadline has passed with the packet incomplete; its bytes stay with the stream.
    [[nodiscard]] Task<Status> send_command(std::string_view command);
    [[nodiscard]] Task<Result<TextBuffer>> read_packet(std::optional<Clock::time_point> deadline = std::nullopt);
    [[nodiscard]] Task<Result<TextBuffer>> read_response(std::optional<Clock::time_point> deadline = std::nullopt);

    // Server commands. The collecting ones (shell, hilog, install, the transfers) collect
    // into `output`, an empty buffer whose storage decides where the text lives, and
    // return it; on failure it is released.
    [[nodiscard]] Task<Result<std::vector<std::string>>> list_targets();
    [[nodiscard]] Task<Result<TextBuffer>> wait_for_device();
    [[nodiscard]] Task<Result<TextBuffer>> fport(ForwardNode local, ForwardNode remote);
    [[nodiscard]] Task<Result<TextBuffer>> rport(ForwardNode remote, ForwardNode local);
    [[nodiscard]] Task<Result<TextBuffer>> fport_remove(std::string_view task_str);
    [[nodiscard]] Task<Result<TextBuffer>> shell(std::string_view command, TextBuffer output = {});
    [[nodiscard]] Task<Result<TextBuffer>> hilog(std::optional<std::string_view> args, TextBuffer output = {});
    [[nodiscard]] Task<Result<TextBuffer>> install(std::span<const std::string> packages, bool replace, bool shared,
                                                   TextBuffer output = {});
    [[nodiscard]] Task<Result<TextBuffer>> uninstall(std::string_view package, bool keep_data, bool shared);
    [[nodiscard]] Task<Result<TextBuffer>> file_send(std::string_view local_path, std::string_view remote_path,
                                                     TransferOptions options, TextBuffer output = {});
    [[nodiscard]] Task<Result<TextBuffer>> file_recv(std::string_view remote_path, std::string_view local_path,
                                                     TransferOptions options, TextBuffer output = {});

    bool has_stream() const { return stream != nullptr; }
    bool ready() const { return stream && connected; }

private:
    AsyncHdcClient(EventLoop& loop, std::string_view address);

    // The request path (requests.cpp). ready_stream() is the one check of every request
    // and read: a ready client's stream, else HdcError::NotConnected. read_whole() reads
    // one packet into a buffer of its own. request(), the driver, sends `command`, then
    // runs `reading` over the replies until it is done; a failed send goes to the
    // algorithm as its error, so the result is always its own.
    Result<PacketStream*> ready_stream() const;
    Task<Result<TextBuffer>> read_whole(PayloadForm form, std::optional<Clock::time_point> deadline);
    Task<void> request(std::string_view command, ReplyReading& reading);

    // The two shapes of a command (commands.cpp): one reply, turned into the result by
    // `rule`, or replies collected into `output` by `rules`.
    template <class T> Task<Result<T>> one_reply(std::string command, Result<T> (*rule)(TextBuffer));
    Task<Result<TextBuffer>> collect_replies(std::string command, CollectingRules rules, TextBuffer output);

    EventLoop* loop_;  // the event loop the client runs on
    std::unique_ptr<PacketStream> stream;
    std::string addr;
    bool connected = false;
};

}  // namespace quillet
