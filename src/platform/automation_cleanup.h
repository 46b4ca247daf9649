// What the office conversion leaves on the system, and its removal however
// the process ends.
//
// The office process group, its pipe socket, its profile and temporary
// files, and the sheet PDFs of a workbook belong to this process. Each is
// registered here when it is made, in a list kept in memory shared with a
// small guardian process (started with the first registration): when this
// process ends in any way, also by SIGKILL or a crash, the guardian kills
// every office group still listed and removes every listed folder and
// socket. A normal exit, the program's stop signals and its hook for
// escaping errors do the same at once (clean_up_now).
//
// The folders are named "brevant-<kind>-<pid>-XXXXXX" below the system's
// temporary folder and carry a mark naming their process (its PID, start
// time and PID namespace), so that a later start can recognise and remove
// those of a process that no longer exists; a folder without that exact
// mark is never touched.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace brevant::automation {

// Makes a new folder of this process's own, marked and registered, below
// the system's temporary folder. The first call in a temporary folder first
// removes what processes that no longer exist left there (their folders
// and the office pipe sockets named after them). Throws AutomationError.
std::string make_own_temp_folder(const std::string& kind);
// Removes an own folder with everything in it and forgets it.
void remove_own_temp_folder(const std::string& path);
// Removes an own folder and forgets it when nothing but its mark is inside
// it; true when it was removed.
bool remove_own_temp_folder_if_empty(const std::string& path);

// The socket through which an office accepts connections on the pipe
// `pipe_name`.
std::string office_pipe_socket(const std::string& pipe_name);

// The named-pipe sockets that process `pid` has bound in the folder where
// the office's runtime keeps them (the folder of office_pipe_socket): the
// office makes one of its own there besides the one it accepts on. Empty
// when the process cannot be looked at.
std::vector<std::string> office_sockets_of(pid_t pid);

// Removes the socket at `path` when one of this user's stands there.
void remove_if_our_socket(const std::string& path);

// Registers an office's process group (killed) or its pipe socket
// (removed); returns a handle for forget(), or -1 when the list is full.
int register_process_group(pid_t group);
int register_socket(const std::string& path);
void forget(int handle);

// Kills every registered process group, then removes every registered
// socket and folder and forgets them. Safe in a signal handler: it makes
// system calls only.
void clean_up_now() noexcept;

}  // namespace brevant::automation
