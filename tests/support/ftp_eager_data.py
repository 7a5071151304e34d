"""A scripted FTP peer whose download starts before its 150 reply.

Usage: ftp_eager_data.py
Prints "PORT <n>" once it listens on a free loopback port, serves one login
(any user and password) and answers RETR of any name with 2 MiB: the first
MiB goes out on the data connection before the 150 reply, so the client has
it buffered before it starts reading, the second after it.
"""
import socket
import time

HALF = 1 << 20


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    control, _ = listener.accept()
    lines = control.makefile("rb")
    control.sendall(b"220 ready\r\n")
    data = None
    for raw in lines:
        line = raw.decode("latin-1").strip()
        verb = line.split(" ")[0].upper()
        if verb == "USER":
            control.sendall(b"331 password\r\n")
        elif verb == "PASS":
            control.sendall(b"230 logged in\r\n")
        elif verb == "TYPE":
            control.sendall(b"200 type set\r\n")
        elif verb == "PORT":
            n = [int(x) for x in line[5:].split(",")]
            data = socket.create_connection(("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5]))
            control.sendall(b"200 port set\r\n")
        elif verb == "RETR":
            data.sendall(b"a" * HALF)
            time.sleep(0.5)  # the client reads it all into its socket's buffer meanwhile
            control.sendall(b"150 sending\r\n")
            data.sendall(b"b" * HALF)
            data.close()
            control.sendall(b"226 done\r\n")
        elif verb == "QUIT":
            control.sendall(b"221 bye\r\n")
            break
        else:
            control.sendall(b"502 not here\r\n")


if __name__ == "__main__":
    main()
