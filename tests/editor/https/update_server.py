"""Loopback HTTPS server of the update-check tests.

Serves fixed replies on 127.0.0.1 only: one listener with the certificate of the
trusted test CA, one with a certificate from another CA. Writes both ports to the
port file, then serves until killed (the trickle reply stops by itself).
"""
import argparse
import http.server
import json
import ssl
import threading
import time

NEWER = {"Linux": {"version": "1.0.1", "url": "https://localhost/download/mudhowl-1.0.1.deb",
                   "notes": "Tighter sustain.\nFaster start.", "size": "1234"}}
SAME = {"Linux": {"version": "1.0.0", "url": "https://localhost/download/mudhowl-1.0.0.deb", "notes": "", "size": 1}}
HOSTILE = {"Linux": {"version": "2.0.0", "url": "https://evil.example/$(id)", "notes": "x", "size": 1}}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, extra=None):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path in ("/Corvane-MudHowl.json", "/newer.json"):
            self.reply(200, json.dumps(NEWER))
        elif path == "/same.json":
            self.reply(200, json.dumps(SAME))
        elif path == "/hostile.json":
            self.reply(200, json.dumps(HOSTILE))
        elif path == "/404.json":
            self.reply(404, json.dumps(NEWER))
        elif path == "/400.json":
            self.reply(400, json.dumps(NEWER))
        elif path == "/malformed.json":
            self.reply(200, '{"Linux": {"version": "1.0.1", "url": ')
        elif path == "/array.json":
            self.reply(200, "[1, 2, 3]")
        elif path == "/deep.json":
            self.reply(200, "[" * 20000 + "]" * 20000)
        elif path == "/quoted_deep.json":
            self.reply(200, "{\"Linux\": ['\"', " + "[" * 64000 + "]}")
        elif path == "/not_utf8.json":
            self.reply(200, b"{\xff")
        elif path == "/latin1.json":
            self.reply(200, '{"Linux": {"version": "2.0.0", "url": "https://localhost/d", "notes": "Caf\u00e9'.encode("latin-1"))
        elif path == "/big.json":
            doc = dict(NEWER)
            doc["padding"] = "x" * (70 * 1024)
            self.reply(200, json.dumps(doc))
        elif path == "/redirect.json":
            self.reply(301, "", {"Location": "/newer.json"})
        elif path == "/trickle.json":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            end = time.monotonic() + 30
            try:
                while time.monotonic() < end:
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                pass
        else:
            self.reply(404, "{}")


def serve(cert, key):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--other-cert", required=True)
    parser.add_argument("--other-key", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    trusted = serve(args.cert, args.key)
    other = serve(args.other_cert, args.other_key)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(f"{trusted} {other}\n")
    import os
    os.replace(args.port_file + ".tmp", args.port_file)
    # Bounded: the test run ends long before this.
    time.sleep(600)


if __name__ == "__main__":
    main()
