// Inputs that would block or never end a reader (named pipes, devices,
// sockets under names ending in ".pdf"), and a way to run code on them so
// that a fault shows as a failed test rather than a test that never ends.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brevant::test {

// A named pipe at `path` (nothing ever writes to it).
void make_fifo(const std::string& path);
// A Unix socket's file at `path` (nothing listens on it).
void make_socket(const std::string& path);
// A block device of this system, or empty when none can be found.
std::string some_block_device();

// Puts next to each other in `folder`: "pipe.pdf" (a named pipe),
// "zero.pdf" (a link to /dev/zero), "socket.pdf" (a socket) and
// "link_to_pipe.pdf" (a link to the pipe). Returns their names.
std::vector<std::string> make_blocking_inputs(const std::string& folder);

// Runs `body` in a child process and returns what it returned, or nothing
// when the child did not come back (it crashed, or it still ran after
// `safety_net_seconds`, a deadline far beyond what the work takes, after
// which it is killed). `body` reports its findings in the returned text;
// the child ends without running the parent's exit handlers.
std::optional<std::string> output_of_child(const std::function<std::string()>& body,
                                           int safety_net_seconds = 240);

}  // namespace brevant::test
