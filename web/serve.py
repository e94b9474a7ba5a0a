#!/usr/bin/env python3
"""Serves the page's folder on this machine (./run.sh web, the page's test).

    web/serve.py [--bind ADDRESS] [--directory DIR] [PORT]

A fixed pool of threads answers the requests; a connection gets a thread
only once its request arrives, and one that stays idle is closed after a
while, so that many idle connections cost neither threads nor, for long,
sockets. The page's address
is printed only once its port is bound: a port in use is one line of error
and exit status 1. A request the folder cannot answer (a path with a NUL
byte, a broken connection) is one line of log, never a traceback.
"""

import argparse
import errno
import functools
import http.server
import os
import selectors
import socket
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

WORKERS = 16           # threads that answer requests
WAITING = 4 * WORKERS  # requests queued for them; the rest wait unread
MAX_IDLE = 512         # connections that have not sent their request yet
IDLE_SECONDS = 15      # a connection that sends nothing this long is closed


class Handler(http.server.SimpleHTTPRequestHandler):
    timeout = IDLE_SECONDS
    # Scripts and WebAssembly come with their own types (a module compiled
    # as it streams must be application/wasm).
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".mjs": "text/javascript", ".wasm": "application/wasm"}

    def send_head(self):
        # A path the file system cannot even look up (a NUL byte, a name too
        # long) is a bad request, not a fault of the server.
        try:
            return super().send_head()
        except (ValueError, OSError):
            self.send_error(400, "Bad request path")
            return None

    def log_message(self, format, *args):
        message = format % args
        printable = "".join(c if c.isprintable() else "\\x%02x" % ord(c) for c in message)
        sys.stderr.write("%s - %s\n" % (self.address_string(), printable))


class PooledServer(http.server.HTTPServer):
    """An HTTP server whose requests run on a bounded pool of threads.

    Accepted connections wait in one selector until their request starts
    to arrive; only then does a thread take them. Beyond MAX_IDLE waiting
    connections the oldest is closed, and so is one idle for IDLE_SECONDS.
    """

    def __init__(self, address, handler):
        self.pool = ThreadPoolExecutor(max_workers=WORKERS, thread_name_prefix="serve")
        self.slots = threading.BoundedSemaphore(WORKERS + WAITING)
        self.stopping = False
        super().__init__(address, handler)

    def serve(self):
        selector = selectors.DefaultSelector()
        selector.register(self.socket, selectors.EVENT_READ, None)
        idle = {}  # connection: (accepted at, client address), oldest first
        while not self.stopping:
            for key, _ in selector.select(timeout=1):
                if key.data is None:
                    try:
                        connection, client = self.socket.accept()
                    except OSError:
                        continue
                    if len(idle) >= MAX_IDLE:
                        oldest = next(iter(idle))
                        selector.unregister(oldest)
                        del idle[oldest]
                        self.shutdown_request(oldest)
                    idle[connection] = (time.monotonic(), client)
                    selector.register(connection, selectors.EVENT_READ, client)
                else:
                    connection = key.fileobj
                    selector.unregister(connection)
                    del idle[connection]
                    # Blocks the loop while the pool and its queue are full.
                    self.slots.acquire()
                    self.pool.submit(self.answer, connection, key.data)
            now = time.monotonic()
            for connection in [c for c, (at, _) in idle.items() if now - at > IDLE_SECONDS]:
                selector.unregister(connection)
                del idle[connection]
                self.shutdown_request(connection)

    def answer(self, request, client_address):
        try:
            self.finish_request(request, client_address)
        except Exception:
            self.handle_error(request, client_address)
        finally:
            self.shutdown_request(request)
            self.slots.release()

    def handle_error(self, request, client_address):
        kind, value = sys.exc_info()[:2]
        if kind in (BrokenPipeError, ConnectionResetError, socket.timeout, TimeoutError):
            return  # the other side went away or stayed silent
        sys.stderr.write("%s - the request failed: %s\n" % (client_address[0], value))

    def server_close(self):
        self.stopping = True
        super().server_close()
        self.pool.shutdown(wait=False, cancel_futures=True)


def main():
    parser = argparse.ArgumentParser(prog="serve.py", description="Serves the page's folder on this machine.")
    parser.add_argument("port", nargs="?", type=int, default=8000, help="the port (8000; 0 picks a free one)")
    parser.add_argument("--bind", default="127.0.0.1", help="the address to listen on (127.0.0.1)")
    parser.add_argument("--directory", default=os.getcwd(), help="the folder to serve (the working one)")
    args = parser.parse_args()
    if not 0 <= args.port <= 65535:
        parser.error("the port is 0 to 65535")
    if not os.path.isdir(args.directory):
        print("serve.py: %s is not a folder" % args.directory, file=sys.stderr)
        return 1
    handler = functools.partial(Handler, directory=args.directory)
    try:
        server = PooledServer((args.bind, args.port), handler)
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            print("serve.py: port %d on %s is in use by another program; give another port "
                  "(./run.sh web PORT)" % (args.port, args.bind), file=sys.stderr)
        else:
            print("serve.py: cannot listen on %s port %d: %s" % (args.bind, args.port, e.strerror),
                  file=sys.stderr)
        return 1
    host, port = server.server_address[:2]
    print("The page is at http://%s:%d/ (serving on port %d; Ctrl-C stops the server)" % (host, port, port),
          flush=True)
    try:
        server.serve()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
