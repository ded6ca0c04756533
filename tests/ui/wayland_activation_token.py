#!/usr/bin/env python3
"""Prints an activation token from the Wayland compositor (xdg-activation-v1), as a launcher gets one
for a program it starts. A bare Wayland client on the wire protocol: standard library only."""

import os
import socket
import struct
import sys

DISPLAY, REGISTRY, CALLBACK, ACTIVATION, TOKEN = 1, 2, 3, 4, 5


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def request(connection, obj, opcode, payload=b""):
    connection.sendall(struct.pack("=II", obj, (8 + len(payload)) << 16 | opcode) + payload)


def events(connection):
    buffer = b""
    while True:
        while len(buffer) >= 8:
            obj, word = struct.unpack_from("=II", buffer)
            size = word >> 16
            if len(buffer) < size:
                break
            yield obj, word & 0xFFFF, buffer[8:size]
            buffer = buffer[size:]
        chunk = connection.recv(65536)
        if not chunk:
            raise SystemExit("the compositor closed the connection")
        buffer += chunk


def read_string(payload, offset=0):
    (length,) = struct.unpack_from("=I", payload, offset)
    text = payload[offset + 4:offset + 4 + length - 1].decode()
    return text, offset + 4 + length + (-length % 4)


def main():
    path = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ.get("WAYLAND_DISPLAY", "wayland-0"))
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.connect(path)
    request(connection, DISPLAY, 1, struct.pack("=I", REGISTRY))  # wl_display.get_registry
    request(connection, DISPLAY, 0, struct.pack("=I", CALLBACK))  # wl_display.sync
    incoming = events(connection)
    activation = None
    for obj, opcode, payload in incoming:
        if obj == REGISTRY and opcode == 0:  # wl_registry.global
            (name,) = struct.unpack_from("=I", payload)
            interface, offset = read_string(payload, 4)
            if interface == "xdg_activation_v1":
                activation = name
        elif obj == CALLBACK and opcode == 0:  # wl_callback.done: every global has been announced
            break
        elif obj == DISPLAY and opcode == 0:
            raise SystemExit("protocol error")
    if activation is None:
        raise SystemExit("the compositor offers no xdg_activation_v1")
    # wl_registry.bind, xdg_activation_v1.get_activation_token, xdg_activation_token_v1.commit
    request(connection, REGISTRY, 0,
            struct.pack("=I", activation) + string("xdg_activation_v1") + struct.pack("=II", 1, ACTIVATION))
    request(connection, ACTIVATION, 1, struct.pack("=I", TOKEN))
    request(connection, TOKEN, 3)
    for obj, opcode, payload in incoming:
        if obj == TOKEN and opcode == 0:  # xdg_activation_token_v1.done
            print(read_string(payload)[0])
            return
        if obj == DISPLAY and opcode == 0:
            raise SystemExit("protocol error")


if __name__ == "__main__":
    sys.exit(main())
