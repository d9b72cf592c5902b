#pragma once
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

// Sockets bound to the loop's own executor type rather than Asio's
// type-erased default: every connection and every pending wait carries an
// executor, and the concrete one is a single pointer: about 150 bytes less
// for every idle connection.
using TTcpSocket = asio::basic_stream_socket<asio::ip::tcp, asio::io_context::executor_type>;
using TTcpAcceptor = asio::basic_socket_acceptor<asio::ip::tcp, asio::io_context::executor_type>;
