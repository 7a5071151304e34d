"""Crowds and slow peers against the real quillor-server: simultaneous
workstation handshakes (connect, greeting, "__X__", "__Y__") beside a trivial
asyncio server on the same machine in the same run, the server's CPU time
per byte while peers drip large messages, and requests answered beside 1,100
idle connections against a server with 1,024 descriptors.

The crowds come from many loopback addresses, as workstations come from many
machines: one address holds at most 64 connections.

usage: /usr/bin/python3 bench_protocol.py PATH/TO/quillor-server [CROWD ...]
The crowds default to 200 and 1000; prints one line per figure."""

import asyncio
import multiprocessing
import os
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

GREETING = b"Quillor Server"
DRIP_PEERS = 50
# The crowd's clients are spread over processes, each with its own event loop.
CLIENT_PROCESSES = 8
DRIP_INTERVAL = 0.05
DRIP_SECONDS = 10
# Each dripping peer first sends this much of a SAVEPARAMS that is not whole
# yet, so that every dripped byte joins a buffered message of that size: the
# cost of a byte must not grow with it.
DRIP_HEAD_BYTES = (10_000, 500_000)


def scramble(plain):
    out = bytearray()
    chain = 0
    for b in plain:
        chain ^= b
        out.append(chain)
    return bytes(out)


def unscramble(data):
    out = bytearray()
    chain = 0
    for b in data:
        out.append(b ^ chain)
        chain = b
    return bytes(out)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class QuillorServer:
    """The program in a folder of its own with a plain configuration."""

    def __init__(self, program, launcher=()):
        self.dir = tempfile.mkdtemp(prefix="bench-protocol-")
        self.program = os.path.join(self.dir, "quillor-server")
        shutil.copy2(program, self.program)
        self.port = free_port()
        lines = [
            f"QuillorServer=127.0.0.1:{self.port}",
            f"Database={self.dir}/missing/none.fdb",
            "DBUser=SYSDBA",
            "DBPassword=haslo123",
            f"AdmSMTPServer=127.0.0.1:{free_port()}",
        ]
        with open(self.program + ".ini", "wb") as f:
            f.write("\r\n".join(lines).encode() + b"\r\n")
        # Run as a service: it wants a notification socket to talk to.
        self.notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.notify.bind(os.path.join(self.dir, "notify"))
        env = dict(os.environ, NOTIFY_SOCKET=os.path.join(self.dir, "notify"), QT_QPA_PLATFORM="offscreen")
        self.process = subprocess.Popen([*launcher, self.program], cwd=self.dir, env=env)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("quillor-server does not listen")

    def close(self):
        self.process.terminate()
        self.process.wait(20)
        self.notify.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def trivial_server(answer, ports):
    """The yardstick, in a process of its own: greets and answers every read
    with one fixed message."""

    async def serve(reader, writer):
        writer.write(scramble(GREETING) + b"\r\n")
        while await reader.read(4096):
            writer.write(scramble(answer))
        writer.close()

    async def run():
        server = await asyncio.start_server(serve, "127.0.0.1", 0, backlog=socket.SOMAXCONN)
        ports.put(server.sockets[0].getsockname()[1])
        await server.serve_forever()

    asyncio.run(run())


def machine(i):
    """The loopback address that stands for the i-th workstation's machine."""
    return f"127.0.{3 + i // 50 % 250}.{1 + i % 50}"


async def handshake(port, start_at, timeout, source=None):
    """Seconds from the common start to the whole "__Y__", or None when lost."""
    await asyncio.sleep(max(0.0, start_at - time.time()))
    began = time.time()
    try:
        sock = socket.socket()
        # Shared, so that the port held keeps no other server from listening.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if source:
            sock.bind((source, 0))
        sock.setblocking(False)
        await asyncio.wait_for(asyncio.get_running_loop().sock_connect(sock, ("127.0.0.1", port)), timeout)
        reader, writer = await asyncio.open_connection(sock=sock)
        raw = b""
        while not unscramble(raw).startswith(GREETING):
            data = await asyncio.wait_for(reader.read(4096), timeout)
            if not data:
                return None
            raw += data
        writer.write(scramble(b"__X__"))
        raw = b""
        while unscramble(raw).count(b"\t") < 3:
            data = await asyncio.wait_for(reader.read(4096), timeout)
            if not data:
                return None
            raw += data
        elapsed = time.time() - max(began, start_at)
        writer.close()
        return elapsed
    except (OSError, asyncio.TimeoutError):
        return None


def crowd_part(port, first, count, start_at, timeout, results):
    """One client process's share of the crowd, so that the clients are not
    what is measured."""

    async def run():
        return await asyncio.gather(*(handshake(port, start_at, timeout, machine(first + i)) for i in range(count)))

    results.put(asyncio.run(run()))


def crowd(port, count, timeout=60):
    parts = min(count, CLIENT_PROCESSES)
    results = multiprocessing.Queue()
    start_at = time.time() + 1.0
    shares = [count // parts + (i < count % parts) for i in range(parts)]
    processes = [multiprocessing.Process(target=crowd_part,
                                         args=(port, sum(shares[:i]), shares[i], start_at, timeout, results))
                 for i in range(parts)]
    for p in processes:
        p.start()
    times = [t for _ in processes for t in results.get()]
    for p in processes:
        p.join()
    done = sorted(t for t in times if t is not None)
    lost = count - len(done)
    if not done:
        return f"all {count} lost"
    p50 = statistics.median(done) * 1000
    p99 = done[min(len(done) - 1, int(len(done) * 0.99))] * 1000
    return f"p50 {p50:7.1f} ms  p99 {p99:7.1f} ms  lost {lost}"


async def drip(server, head_bytes):
    """50 peers each drip a large SAVEPARAMS one byte every 50 ms, right after
    its first part, so that no pause lets the server take it as whole. The
    server's CPU time counts from the second second on, after the first parts."""
    head = "SAVEPARAMS\t".encode() + b"x" * head_bytes
    message = scramble(head + b"y" * int(DRIP_SECONDS / DRIP_INTERVAL + 100))
    writers = []
    for _ in range(DRIP_PEERS):
        reader, writer = await asyncio.open_connection("127.0.0.1", server.port)
        await reader.read(4096)
        writers.append(writer)
    for writer in writers:
        writer.write(message[: len(head)])
    began = time.perf_counter()
    before = None
    sent = 0
    at = len(head)
    while time.perf_counter() - began < DRIP_SECONDS:
        if before is None and time.perf_counter() - began >= 1:
            before = cpu_seconds(server.process.pid)
            window = time.perf_counter()
            sent = 0
        for writer in writers:
            writer.write(message[at : at + 1])
        sent += len(writers)
        at += 1
        await asyncio.sleep(DRIP_INTERVAL)
    used = cpu_seconds(server.process.pid) - before
    wall = time.perf_counter() - window
    for writer in writers:
        writer.close()
    return (f"{sent} bytes in {wall:.1f} s: {used * 1e6 / sent:.1f} us of server CPU per byte, "
            f"{100 * used / wall:.1f} % of a core")


def idle_crowd(program, machines, count=1100):
    """`count` idle connections from `machines` addresses against a server
    limited to 1,024 descriptors, then 20 handshakes one after another."""
    server = QuillorServer(program, launcher=["prlimit", "--nofile=1024:1024", "--"])
    idle = []
    try:
        for i in range(count):
            s = socket.socket()
            # Shared, so that the port held keeps no other server from listening.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((f"127.0.2.{1 + i % machines}", 0))
            s.setblocking(False)
            try:
                s.connect(("127.0.0.1", server.port))
            except BlockingIOError:
                pass
            idle.append(s)
        time.sleep(2)
        before = cpu_seconds(server.process.pid)
        began = time.perf_counter()
        times = [t for t in (asyncio.run(handshake(server.port, 0, 10)) for _ in range(20))]
        wall = time.perf_counter() - began
        used = cpu_seconds(server.process.pid) - before
        done = sorted(t for t in times if t is not None)
        if not done:
            return "all 20 lost"
        return (f"p50 {statistics.median(done) * 1000:6.1f} ms  max {done[-1] * 1000:6.1f} ms  lost {20 - len(done)}  "
                f"server CPU {100 * used / wall:.1f} % of a core")
    finally:
        for s in idle:
            s.close()
        server.close()


def main():
    program = sys.argv[1]
    crowds = [int(a) for a in sys.argv[2:]] or [200, 1000]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    server = QuillorServer(program)
    ports = multiprocessing.Queue()
    answer = b"__Y__\t" + f"{server.dir}/missing/none.fdb".encode() + b"\tSYSDBA\thaslo123"
    yardstick = multiprocessing.Process(target=trivial_server, args=(answer, ports), daemon=True)
    yardstick.start()
    try:
        yardstick_port = ports.get()
        for count in crowds:
            print(f"{count:5d} handshakes  quillor-server  {crowd(server.port, count)}", flush=True)
            print(f"{count:5d} handshakes  asyncio server  {crowd(yardstick_port, count)}", flush=True)
        yardstick.terminate()
        for machines in (1, 20):
            print(f"1100 idle connections from {machines:2d} address(es), 1024 descriptors: "
                  f"{idle_crowd(program, machines)}", flush=True)
        for head_bytes in DRIP_HEAD_BYTES:
            print(f"drip, {DRIP_PEERS} peers, {head_bytes} bytes buffered: {asyncio.run(drip(server, head_bytes))}",
                  flush=True)
    finally:
        server.close()


if __name__ == "__main__":
    main()
