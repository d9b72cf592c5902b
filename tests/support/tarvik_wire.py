"""The server's wire format as the Python tests speak it: frames are the
payload's length in decimal, a NUL byte, then the payload; fields inside a
payload are separated by NUL bytes."""


def frame(payload: bytes) -> bytes:
    return str(len(payload)).encode() + b"\0" + payload


def client_frame(sender: str, recipient: str, body: bytes, command: str = "FORWARD") -> bytes:
    return frame(b"\0".join([sender.encode(), command.encode(), recipient.encode(), body]))


def envelope(origin: str, stamp: str, command: str, rest: bytes) -> bytes:
    return frame(b"\0".join([origin.encode(), stamp.encode(), command.encode(), rest]))


class FrameSplitter:
    """Takes whole frames off a byte stream, as a chat client would; payloads
    may hold NUL bytes."""

    def __init__(self):
        self.pending = b""

    def add(self, data: bytes):
        self.pending += data

    def feed(self, data: bytes):
        """Adds received bytes; returns the payloads they completed."""
        self.add(data)
        frames = []
        while (payload := self.take()) is not None:
            frames.append(payload)
        return frames

    def take(self):
        """The next whole payload, or None while it is incomplete."""
        nul = self.pending.find(b"\0")
        if nul < 0:
            return None
        length = int(self.pending[:nul])
        end = nul + 1 + length
        if len(self.pending) < end:
            return None
        payload = self.pending[nul + 1:end]
        self.pending = self.pending[end:]
        return payload
