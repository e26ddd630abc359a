#!/usr/bin/env python3
# Writes the fuzzer's seed archives into fuzz/corpus/zip_extract_fuzz: small archives packed
# byte by byte (zlib for the deflated data) that reach every path of the
# extraction, good and bad.
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
LIST = b"[files]\r\n" + b"".join(b"%d=app%d\\file%d.dat\r\n" % (i, i * 37 % 101, i) for i in range(1, 60))


def raw_deflate(data, blocks=1):
    # One stream, flushed between pieces so that it holds several blocks.
    stream = zlib.compressobj(6, zlib.DEFLATED, -15)
    out, step = b"", max(1, len(data) // blocks)
    for start in range(0, len(data), step):
        out += stream.compress(data[start:start + step]) + stream.flush(zlib.Z_FULL_FLUSH)
    return out + stream.flush(zlib.Z_FINISH)


def zeros_deflated(mib):
    # After a full flush the compressor starts afresh, so every MiB of zeros
    # packs to the same bytes.
    stream = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = stream.compress(bytes(1 << 20)) + stream.flush(zlib.Z_FULL_FLUSH)
    return piece * mib + stream.flush(zlib.Z_FINISH)


def member(data, name=b"files.ini", method=0, packed=None, sizes=None, local_extra=b"", central_extra=b""):
    if packed is None:
        packed = raw_deflate(data) if method == 8 else data
    compressed, uncompressed = sizes or (len(packed), len(data))
    fields = struct.pack("<HHHHHIIIH", 20, 0, method, 0x6000, 0x5A21, zlib.crc32(data), compressed,
                         uncompressed, len(name))
    return dict(name=name, packed=packed, fields=fields, local_extra=local_extra, central_extra=central_extra)


def pack(members, stub=b"", comment=b"", order=None):
    body, offsets = b"", []
    for m in members:
        offsets.append(len(body))
        body += b"PK\x03\x04" + m["fields"] + struct.pack("<H", len(m["local_extra"])) + m["name"] + m["local_extra"] + m["packed"]
    directory = b""
    for i in order or range(len(members)):
        m = members[i]
        directory += (b"PK\x01\x02" + struct.pack("<H", 20) + m["fields"] +
                      struct.pack("<HHHHII", len(m["central_extra"]), 0, 0, 0, 0, offsets[i]) +
                      m["name"] + m["central_extra"])
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(members), len(members), len(directory), len(body),
                                      len(comment)) + comment
    return stub + body + directory + end


SEEDS = {
    "stored.zip": pack([member(LIST)]),
    "deflated_blocks.zip": pack([member(LIST, method=8, packed=raw_deflate(LIST, 3))]),
    "stub.zip": pack([member(LIST, method=8)], stub=b"S" * 1000),
    "comment.zip": pack([member(LIST, method=8)], comment=b"c" * 240),
    "false_end_record.zip": pack([member(LIST)], comment=b"see PK\x05\x06" + b"\0" * 18),
    "local_extra.zip": pack([member(LIST, method=8, local_extra=b"\xEE" * 40, central_extra=b"\xCC" * 4)]),
    "empty_member.zip": pack([member(b"")]),
    "several.zip": pack([member(b"a=1\r\n", b"a.txt"), member(LIST, b"b.ini", 8), member(b"c", b"c.txt")],
                        order=[1, 0, 2]),
    "long_name.zip": pack([member(LIST, name=b"n" * 261)]),
    "no_entries.zip": pack([]),
    "method12.zip": pack([member(LIST, method=12, packed=raw_deflate(LIST))]),
    "corrupt_deflate.zip": pack([member(LIST, method=8, packed=b"\xFF\xFF\xFF\xFF")]),
    "stored_longer.zip": pack([member(LIST, packed=b"0123456789AB" + LIST, sizes=(len(LIST) + 12, len(LIST)))]),
    "no_signature.txt": LIST,
    # Large sizes from small inputs: at the limit, past it, and a lying one.
    "bomb_at_limit.zip": pack([member(b"", method=8, packed=zeros_deflated(16), sizes=(len(zeros_deflated(16)), 16 << 20))]),
    "bomb_past_limit.zip": pack([member(b"", method=8, packed=zeros_deflated(32), sizes=(len(zeros_deflated(32)), 32 << 20))]),
    "bomb_lying_size.zip": pack([member(b"", method=8, packed=zeros_deflated(16), sizes=(len(zeros_deflated(16)), 1 << 20))]),
}

if __name__ == "__main__":
    folder = os.path.join(HERE, "corpus", "zip_extract_fuzz")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
