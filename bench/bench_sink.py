"""A mail sink for the dispatch benchmark: aiosmtpd on a free loopback port
that takes every message and only counts it, so that the two senders it
compares are measured and not the sink's own work.

Prints the port once it listens, then the running count after each message.
Stops when stdin closes."""

import asyncio
import socket
import sys

from aiosmtpd.smtp import SMTP


class Counter:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        sys.stdout.write("%d\n" % self.count)
        sys.stdout.flush()
        return "250 OK"


async def main():
    loop = asyncio.get_running_loop()
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    handler = Counter()
    server = await loop.create_server(
        lambda: SMTP(handler, data_size_limit=None, enable_SMTPUTF8=False), sock=sock)
    sys.stdout.write("%d\n" % sock.getsockname()[1])
    sys.stdout.flush()
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
