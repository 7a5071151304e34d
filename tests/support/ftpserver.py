"""A real FTP server for the tests (pyftpdlib), on a free loopback port.

Usage: ftpserver.py CONFIG.json
CONFIG: {"log": path, "address": "127.0.0.1" or "::1", "accounts": [{"user": ..., "password": ..., "home": ..., "perm": ...}]}
Prints "PORT <n>" once it listens. Every command it receives is appended to
the log file, one per line ("STOR name"), before it is answered, so a test
that has its reply also finds the command in the log.
"""
import json
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

EMPTY_USER = "(empty user)"


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        config = json.load(f)
    log = open(config["log"], "a", encoding="utf-8", errors="replace")

    # pyftpdlib refuses an empty user name; some servers take one, and the
    # tests need such a server, so the empty name stands for EMPTY_USER here.
    authorizer = DummyAuthorizer()
    for account in config["accounts"]:
        authorizer.add_user(account["user"] or EMPTY_USER, account["password"], account["home"],
                            perm=account["perm"])

    class Handler(FTPHandler):
        proto_cmds = dict(FTPHandler.proto_cmds)
        proto_cmds["USER"] = dict(FTPHandler.proto_cmds["USER"], arg=None)

        def pre_process_command(self, line, cmd, arg):
            log.write(line + "\n")
            log.flush()
            return super().pre_process_command(line, cmd, arg)

        def ftp_USER(self, line):
            return super().ftp_USER(line or EMPTY_USER)

    Handler.authorizer = authorizer
    # Longer than one line allows, so every login meets a multi-line reply.
    Handler.banner = "Quillor test FTP server ready; this greeting is long on purpose, it spans lines."
    Handler.auth_failed_timeout = 0
    Handler.permit_foreign_addresses = False
    logging.basicConfig(level=logging.CRITICAL)

    server = FTPServer((config["address"], 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
