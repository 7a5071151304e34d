"""The local FTP server of the sample installation (pyftpdlib): one account,
read from a file so that its password stands on no command line.

Usage: ftp-sink.py ACCOUNT HOME [PORT]
ACCOUNT holds the user on its first line and the password on its second.
PORT 0 (the default) takes a free one. Prints "PORT <n>" once it listens;
every file uploaded lands in HOME.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    account, home = sys.argv[1], sys.argv[2]
    port = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    with open(account, encoding="utf-8") as f:
        user, password = f.read().splitlines()[:2]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmw")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.banner = "Quillor sample FTP server"
    Handler.permit_foreign_addresses = False
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", port), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
