#!/usr/bin/env python3
"""A client written apart from the C++ code: logs two players in, matches them, relays a score.

Usage: py_client.py PORT. Exits 0 when the server behaved, 1 with a reason otherwise.
"""
import json
import socket
import struct
import sys

TIMEOUT = 20


def frame(cmd, record):
    body = json.dumps(record, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    head = bytes([1, 2, 3, 4, 1, 1, cmd]) + struct.pack(">i", 0) + bytes([0xFF]) + struct.pack(">i", len(body))
    return head + body


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise RuntimeError("server closed the connection")
        data += chunk
    return data


def read_frame(sock):
    head = read_exactly(sock, 16)
    if head[0:6] != bytes([1, 2, 3, 4, 1, 1]) or head[7:11] != bytes(4) or head[11] != 0xFF:
        raise RuntimeError("unexpected fixed header bytes %r" % head)
    (length,) = struct.unpack(">i", head[12:16])
    return head[6], json.loads(read_exactly(sock, length).decode("utf-8"))


def expect(cond, what):
    if not cond:
        raise RuntimeError(what)


def main(port):
    players = []
    for token in ("py-one", "py-two"):
        s = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        s.settimeout(TIMEOUT)
        players.append((s, token))

    for s, token in players:
        s.sendall(frame(0, {"token": token, "cmd": 0}))
        cmd, rsp = read_frame(s)
        expect(cmd == 100 and rsp.get("code") == 10020, "login answer was %r %r" % (cmd, rsp))

    for s, token in players:
        s.sendall(frame(2, {"token": token, "cmd": 2}))
    rooms = []
    for s, _ in players:
        cmd, rsp = read_frame(s)
        expect(cmd == 100 and rsp.get("code") == 10021, "match answer was %r %r" % (cmd, rsp))
        expect(isinstance(rsp.get("data"), str), "data is not JSON text: %r" % rsp)
        match = json.loads(rsp["data"])
        for key, kind in (("roomId", int), ("gender", int), ("userName", str), ("avatar", str)):
            expect(isinstance(match.get(key), kind), "RspMatch member %s is wrong: %r" % (key, match))
        expect(match["avatar"].startswith("http://127.0.0.1:"), "avatar URL %r" % match["avatar"])
        rooms.append(match["roomId"])
    expect(rooms[0] == rooms[1], "players are in different rooms: %r" % rooms)

    (s1, t1), (s2, _) = players
    s1.sendall(frame(4, {"roomId": rooms[0], "token": t1, "msg": 42, "cmd": 4}))
    cmd, relay = read_frame(s2)
    expect(cmd == 4 and relay.get("msg") == 42, "relayed score was %r %r" % (cmd, relay))

    for s, _ in players:
        s.close()
    print("py_client: login, match and score relay ok")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(int(sys.argv[1])))
    except Exception as e:  # report any failure as one line
        print("py_client: %s" % e)
        sys.exit(1)
