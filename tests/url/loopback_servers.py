#!/usr/bin/env python3
"""Runs a test program beside loopback servers of its own, then stops them.

    loopback_servers.py [--corpus DIR] [--timeout SECONDS] -- PROGRAM ARGS...

Starts on 127.0.0.1, each on a port of the system's choosing:
  http   serving STATE/www, every request path appended to STATE/requests.log;
         /redirect/N/PATH answers a redirect to /redirect/N-1/PATH, and
         /redirect/0/PATH to /PATH; /truncated/PATH announces 10000 bytes, sends
         100 and closes the connection; /status/N/PATH answers status N with
         the bytes of PATH; /nostore/PATH answers PATH with
         "Cache-Control: no-store"; /to/SCHEME/PATH redirects to PATH on the
         server of SCHEME (http, https or ftp)
  https  the same, with a certificate made here (STATE/trusted.pem); a second
         certificate that no server uses is STATE/other.pem
  ftp    anonymous, read-only, over STATE/www, passive mode only (as a client
         behind address translation needs it): PORT and EPRT are refused
  stall  accepts connections and never answers
  dead   a port where nothing listens
The program gets VEK_URL_STATE and VEK_URL_{HTTP,HTTPS,FTP,STALL,DEAD}_PORT
in its environment. STATE/www/corpus is DIR (a directory of PNG files),
read in place. The program is killed after the timeout; the exit status is
the program's (124 after a timeout).
"""
import argparse
import http.server
import logging
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def make_handler(root, log_path, log_lock, ports):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def log_message(self, *args):
            pass

        def send_file_as(self, status, path, headers=()):
            try:
                with open(os.path.join(root, path), "rb") as f:
                    body = f.read()
            except OSError:
                body = b"no such file"
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            with log_lock, open(log_path, "a") as log:
                log.write(self.path + "\n")
            parts = self.path.split("/", 3)
            if len(parts) == 4 and parts[1] == "status" and parts[2].isdigit():
                self.send_file_as(int(parts[2]), parts[3])
                return
            if self.path.startswith("/nostore/"):
                self.send_file_as(200, self.path[len("/nostore/"):], [("Cache-Control", "no-store")])
                return
            if len(parts) == 4 and parts[1] == "to" and parts[2] in ports:
                self.send_response(302)
                self.send_header("Location", "%s://127.0.0.1:%d/%s" % (parts[2], ports[parts[2]], parts[3]))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if self.path.startswith("/truncated/"):
                self.send_response(200)
                self.send_header("Content-Length", "10000")
                self.end_headers()
                self.wfile.write(b"\x89PNG" + b"\0" * 96)
                self.wfile.flush()
                self.close_connection = True
                return
            parts = self.path.split("/", 3)
            if len(parts) == 4 and parts[1] == "redirect" and parts[2].isdigit():
                left = int(parts[2])
                target = "/" + parts[3] if left == 0 else "/redirect/%d/%s" % (left - 1, parts[3])
                self.send_response(302)
                self.send_header("Location", target)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            super().do_GET()

    return Handler


def make_certificate(state, name):
    cert, key = os.path.join(state, name + ".pem"), os.path.join(state, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=60)
    return cert, key


def serve(server, name):
    thread = threading.Thread(target=server.serve_forever, name=name, daemon=True)
    thread.start()
    return thread


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", default="")
    parser.add_argument("--timeout", type=float, default=900)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no program to run")

    state = tempfile.mkdtemp(prefix="vek-url-")
    www = os.path.join(state, "www")
    os.makedirs(www)
    suite = args.corpus
    if suite and os.path.isdir(suite):
        os.symlink(os.path.abspath(suite), os.path.join(www, "corpus"))
    log_path, log_lock = os.path.join(state, "requests.log"), threading.Lock()
    open(log_path, "w").close()
    ports = {}  # filled once every server has its port
    handler = make_handler(www, log_path, log_lock, ports)

    servers = []
    http_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    servers.append(http_server)

    cert, key = make_certificate(state, "trusted")
    make_certificate(state, "other")
    https_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    https_server.socket = context.wrap_socket(https_server.socket, server_side=True)
    servers.append(https_server)

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(www, perm="elr")
    corpus_suite = os.path.realpath(suite) if args.corpus else None

    class CorpusFS(AbstractedFS):
        # The corpus is linked into the root, not copied: paths inside it count as inside the root.
        def validpath(self, path):
            real = os.path.realpath(path)
            if corpus_suite and (real == corpus_suite or real.startswith(corpus_suite + os.sep)):
                return True
            return super().validpath(path)

    def refuse_active(self, line):
        self.respond("502 Active mode is not served here; use passive mode.")

    ftp_handler = type("CorpusFTPHandler", (FTPHandler,), {"authorizer": authorizer, "abstracted_fs": CorpusFS,
                                                           "ftp_PORT": refuse_active, "ftp_EPRT": refuse_active})
    ftp_server = FTPServer(("127.0.0.1", 0), ftp_handler)
    ports.update(http=http_server.server_address[1], https=https_server.server_address[1],
                 ftp=ftp_server.address[1])

    stall = socket.socket()
    stall.bind(("127.0.0.1", 0))
    stall.listen(8)
    held = []

    def hold():
        while True:
            try:
                held.append(stall.accept()[0])
            except OSError:
                return

    # Bound but never listening, and held for the whole run: a connection is
    # refused, and no server of another run on the machine can take the port.
    dead = socket.socket()
    dead.bind(("127.0.0.1", 0))
    dead_port = dead.getsockname()[1]

    for server, name in ((http_server, "http"), (https_server, "https")):
        serve(server, name)
    ftp_thread = threading.Thread(target=lambda: ftp_server.serve_forever(timeout=0.2, handle_exit=False),
                                  daemon=True)
    ftp_thread.start()
    threading.Thread(target=hold, daemon=True).start()

    env = dict(os.environ,
               VEK_URL_STATE=state,
               VEK_URL_HTTP_PORT=str(http_server.server_address[1]),
               VEK_URL_HTTPS_PORT=str(https_server.server_address[1]),
               VEK_URL_FTP_PORT=str(ftp_server.address[1]),
               VEK_URL_STALL_PORT=str(stall.getsockname()[1]),
               VEK_URL_DEAD_PORT=str(dead_port))
    try:
        status = subprocess.run(command, env=env, timeout=args.timeout).returncode
    except subprocess.TimeoutExpired:
        print("loopback_servers: %s did not finish within %g s" % (command[0], args.timeout), file=sys.stderr)
        status = 124
    finally:
        for server in servers:
            server.shutdown()
            server.server_close()
        ftp_server.close_all()
        stall.close()
        for connection in held:
            connection.close()
        shutil.rmtree(state, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
