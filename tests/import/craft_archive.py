#!/usr/bin/env python3
# craft_archive.py - builds zip and tar archives with members no archiver
# makes from a plain folder: "../" paths, links, devices, lying sizes.
#
#   craft_archive.py OUT.{zip,tar,tar.gz} < members.json
#
# members.json is a list of objects: {"name": ..., and one of
#   "text": content | "zeros": byte count | "symlink": target |
#   "hardlink": target | "chardev": [major, minor] | "fifo": true}
# and for zip members "stated_size": the uncompressed size the headers claim.
import io
import json
import struct
import sys
import tarfile
import zipfile


def member_bytes(member):
    if "zeros" in member:
        return b"\0" * member["zeros"]
    return member.get("text", "").encode("utf-8", "surrogateescape")


def write_zip(path, members):
    lies = {}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for member in members:
            info = zipfile.ZipInfo(member["name"], date_time=(2024, 5, 1, 12, 0, 0))
            info.create_system = 3
            info.compress_type = zipfile.ZIP_DEFLATED
            if "symlink" in member:
                info.external_attr = 0o120777 << 16
                archive.writestr(info, member["symlink"])
                continue
            info.external_attr = 0o100600 << 16
            archive.writestr(info, member_bytes(member))
            if "stated_size" in member:
                lies[member["name"]] = member["stated_size"]
    if lies:
        state_sizes(path, lies)


# Rewrites the uncompressed size in the local and the central headers.
def state_sizes(path, lies):
    data = bytearray(open(path, "rb").read())
    for signature, size_at, name_length_at, name_at in ((b"PK\x03\x04", 22, 26, 30),
                                                        (b"PK\x01\x02", 24, 28, 46)):
        at = data.find(signature)
        while at >= 0:
            length = struct.unpack_from("<H", data, at + name_length_at)[0]
            name = bytes(data[at + name_at:at + name_at + length]).decode()
            if name in lies:
                struct.pack_into("<I", data, at + size_at, lies[name])
            at = data.find(signature, at + 4)
    open(path, "wb").write(data)


def write_tar(path, members, mode):
    with tarfile.open(path, mode, format=tarfile.GNU_FORMAT) as archive:
        for member in members:
            info = tarfile.TarInfo(member["name"])
            info.mode = 0o600
            info.mtime = 1714564800
            content = b""
            if "symlink" in member:
                info.type, info.linkname = tarfile.SYMTYPE, member["symlink"]
            elif "hardlink" in member:
                info.type, info.linkname = tarfile.LNKTYPE, member["hardlink"]
            elif "chardev" in member:
                info.type = tarfile.CHRTYPE
                info.devmajor, info.devminor = member["chardev"]
            elif member.get("fifo"):
                info.type = tarfile.FIFOTYPE
            else:
                content = member_bytes(member)
            info.size = len(content)
            archive.addfile(info, io.BytesIO(content))


def main():
    path = sys.argv[1]
    members = json.load(sys.stdin)
    if path.endswith(".zip"):
        write_zip(path, members)
    else:
        write_tar(path, members, "w:gz" if path.endswith(".gz") else "w")


main()
