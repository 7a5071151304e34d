"""A time-stamping authority for the tests: HTTP POST of an RFC 3161 query,
answered by `openssl ts -reply` with the key and configuration in the folder
named on the command line. Prints the port it listens on, then serves."""

import http.server
import os
import subprocess
import sys
import tempfile

folder = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.TemporaryDirectory(dir=folder) as work:
            with open(os.path.join(work, "q.tsq"), "wb") as f:
                f.write(query)
            reply = os.path.join(work, "r.tsr")
            done = subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(folder, "tsa.cnf"),
                                   "-queryfile", os.path.join(work, "q.tsq"),
                                   "-signer", os.path.join(folder, "tsa.pem"),
                                   "-inkey", os.path.join(folder, "tsa.key"), "-out", reply],
                                  capture_output=True)
            if done.returncode != 0:
                self.send_error(500, done.stderr.decode(errors="replace")[:200])
                return
            with open(reply, "rb") as f:
                body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
