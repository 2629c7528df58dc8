// serve_limits.h - every limit of the web host in one place. The server
// faces a LAN where any device, and any web page a LAN user opens, can
// reach it; each limit bounds what one such client can make it hold or do.
#pragma once

#include <chrono>
#include <cstddef>

#include "serve_upload.h"

namespace host::limits {

using namespace std::chrono_literals;

// A request's header block (request line and header lines): beyond either
// figure the answer is 431. Real browsers send about 1 KiB in 10-20 lines.
constexpr std::size_t header_block_bytes = 16 * 1024;
constexpr std::size_t header_lines = 100;

// The memory the HTTP library may use for one connection: the header block
// and the library's records of it, and the read and write buffers. Larger
// header blocks are refused by the library itself, also with 431. With
// 64 connections this is 2 MiB in all.
constexpr std::size_t connection_memory = 32 * 1024;

// A method's params are small; the longest, a peer's allowed IPs, is 4 KiB.
constexpr std::size_t rpc_body_bytes = 64 * 1024;
// Room for the multipart framing around the largest upload.
constexpr std::size_t upload_body_bytes = upload_size_limit + 64 * 1024;
// The session field of an upload form: the page's token is 64 hex digits.
constexpr std::size_t upload_session_bytes = 128;

// Connections held at once, in all and from one client address (an IPv6
// client counts by its full address, as the library counts it). A browser
// opens six to a host.
constexpr unsigned connections = 64;
constexpr unsigned connections_per_address = 8;

// A connection must deliver a whole request within request_time of being
// ready for one (accepted, or done with the previous answer), and is closed
// after idle_time without any traffic, between requests or within one.
constexpr std::chrono::seconds request_time = 10s;
constexpr std::chrono::seconds idle_time = 5s;

// Sessions: ended by idle_session_time without use, by session_lifetime
// after the login whatever the use, or when the password changes; at most
// most_sessions at once (a new one pushes out the idlest).
constexpr std::chrono::seconds idle_session_time = 600s;
constexpr std::chrono::seconds session_lifetime = 12h;
constexpr std::size_t most_sessions = 32;

// Password checks (about a third of a second of CPU each) run at once on at
// most this many threads; a client address has at most one login waiting
// or being checked, and the addresses with fewer failures go first.
constexpr unsigned password_checks_at_once = 2;
// Client addresses whose failed logins are remembered; beyond this the one
// whose last failure is oldest is forgotten.
constexpr std::size_t throttled_addresses = 1024;

// The page's files are sent from their descriptor, never read whole.
constexpr std::size_t page_file_bytes = 4 * 1024 * 1024;

// How long `wg genkey` or `wg pubkey` may take before it is killed.
constexpr std::chrono::milliseconds key_tool_time = 5000ms;

} // namespace host::limits
