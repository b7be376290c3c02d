// Drops the result of each operation of both clients and of each factory that returns a
// Result, one call a line, each marked "dropped": the compiler warns at exactly these
// lines (scripts/cpp-example.sh compares them). EventLoop::run is left out: a caller
// that drives a Task<void> has no result to keep.

#include <string>
#include <vector>

#include <quillet/async_hdc_client.hpp>
#include <quillet/blocking_hdc_client.hpp>
#include <quillet/event_loop.hpp>
#include <quillet/forward_node.hpp>

using quillet::ForwardNode;

void blocking(quillet::BlockingHdcClient& client, const std::vector<std::string>& packages) {
    quillet::BlockingHdcClient::connect("127.0.0.1:8710");         // dropped
    client.list_targets();                                         // dropped
    client.connect_device("QZX0917K55000281");                     // dropped
    client.shell("ls");                                            // dropped
    client.fport(ForwardNode::Tcp{8080}, ForwardNode::Tcp{8080});  // dropped
    client.rport(ForwardNode::Tcp{9090}, ForwardNode::Tcp{9090});  // dropped
    client.fport_remove("tcp:8080 tcp:8080");                      // dropped
    client.install(packages, true, false);                         // dropped
    client.uninstall("com.example", false, false);                 // dropped
    client.file_send("a", "/data/a", {});                          // dropped
    client.file_recv("/data/a", "a", {});                          // dropped
    client.hilog(std::nullopt);                                    // dropped
    client.wait_for_device();                                      // dropped
}

void asynchronous(quillet::EventLoop& loop, quillet::AsyncHdcClient& client, const std::vector<std::string>& packages) {
    quillet::AsyncHdcClient::connect(loop, "127.0.0.1:8710");      // dropped
    client.open_channel();                                         // dropped
    client.handshake(std::nullopt);                                // dropped
    client.connect_device("QZX0917K55000281");                     // dropped
    client.send_command("list targets");                           // dropped
    client.read_packet();                                          // dropped
    client.read_response();                                        // dropped
    client.list_targets();                                         // dropped
    client.wait_for_device();                                      // dropped
    client.fport(ForwardNode::Tcp{8080}, ForwardNode::Tcp{8080});  // dropped
    client.rport(ForwardNode::Tcp{9090}, ForwardNode::Tcp{9090});  // dropped
    client.fport_remove("tcp:8080 tcp:8080");                      // dropped
    client.shell("ls");                                            // dropped
    client.hilog(std::nullopt);                                    // dropped
    client.install(packages, true, false);                         // dropped
    client.uninstall("com.example", false, false);                 // dropped
    client.file_send("a", "/data/a", {});                          // dropped
    client.file_recv("/data/a", "a", {});                          // dropped
}

void factories() {
    quillet::EventLoop::create();    // dropped
    ForwardNode::parse("tcp:8080");  // dropped
}
