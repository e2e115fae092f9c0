#!/usr/bin/python3
"""A small FTP server for the upload tests and the benchmark.

    ftp_server.py ROOT [--user U] [--password P] [--perm elradfmwMT] [--throttle BYTES_PER_S]
                  [--tls CERT_AND_KEY.pem] [--port N]

Listens on 127.0.0.1 (port 0: the system picks one) and prints "PORT <n>" on its own line once it
accepts connections. One user with ROOT as home; --perm "elr" makes the server read-only. --throttle
limits how fast it takes uploads, so that a test can act in the middle of one. --tls requires TLS on
the control and data connections (AUTH TLS, PROT P).
"""
import argparse
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def handler_base(tls):
    if not tls:
        return FTPHandler
    from pyftpdlib.handlers import TLS_FTPHandler
    return TLS_FTPHandler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--perm", default="elradfmwMT")
    parser.add_argument("--throttle", type=int, default=0)
    parser.add_argument("--tls", default="")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm=args.perm)

    class Handler(handler_base(args.tls)):
        # Most servers read "LIST -la name" as ls options followed by a name; pyftpdlib only knows
        # the bare options, so the name is freed from them here.
        def pre_process_command(self, line, cmd, arg):
            if cmd == "LIST" and arg.startswith("-") and " " in arg:
                arg = arg.split(" ", 1)[1]
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    Handler.banner = "test server ready"
    # Active connections come from the client's own address; nothing else is needed on loopback.
    Handler.permit_privileged_ports = False
    if args.tls:
        Handler.certfile = args.tls
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    if args.throttle > 0:
        rate = args.throttle

        # pyftpdlib's own throttle measures in whole seconds and lets an active-mode upload through
        # unthrottled; small pieces with a pause after each are slow in the same way every time.
        class SlowDTP(Handler.dtp_handler):
            ac_in_buffer_size = 16384

            def recv(self, buffer_size):
                chunk = super().recv(min(buffer_size, 16384))
                time.sleep(len(chunk) / rate)
                return chunk

        Handler.dtp_handler = SlowDTP

    server = FTPServer(("127.0.0.1", args.port), Handler)
    server.max_cons = 32
    print("PORT %d" % server.address[1], flush=True)
    try:
        server.serve_forever(handle_exit=True)
    finally:
        server.close_all()


if __name__ == "__main__":
    sys.exit(main())
