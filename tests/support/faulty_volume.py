#!/usr/bin/python3
"""A card that fails on purpose: serves one image file as MOUNTPOINT/card.img through FUSE.

Reads that touch a byte range given with --bad fail with EIO, as a card's unreadable sectors do.
--vanish-after N makes every operation fail with ENODEV once N bytes have been served, and SIGUSR1
does the same at once: the card pulled out while it is read. --slow MS delays each read, and
SIGUSR2 makes every later read take 200 ms: a card that gets slow after a while; SIGHUP makes every
later read fail with EIO: a card that has died but is still there. The
server runs in the foreground until it is unmounted (fusermount3 -u MOUNTPOINT) or killed.
"""
import argparse
import errno
import os
import signal
import stat
import time

import pyfuse3
import trio

NAME = b"card.img"
FILE_INODE = pyfuse3.ROOT_INODE + 1


class FaultyVolume(pyfuse3.Operations):
    def __init__(self, source, bad, vanish_after, slow_ms):
        super().__init__()
        self.fd = os.open(source, os.O_RDONLY)
        self.size = os.fstat(self.fd).st_size
        self.bad = bad
        self.vanish_after = vanish_after
        self.slow = slow_ms / 1000.0
        self.served = 0
        self.gone = False
        self.dead = False

    def check_present(self):
        if self.gone or (self.vanish_after is not None and self.served >= self.vanish_after):
            self.gone = True
            raise pyfuse3.FUSEError(errno.ENODEV)

    async def getattr(self, inode, ctx=None):
        self.check_present()
        entry = pyfuse3.EntryAttributes()
        if inode == pyfuse3.ROOT_INODE:
            entry.st_mode = stat.S_IFDIR | 0o555
            entry.st_size = 0
        elif inode == FILE_INODE:
            entry.st_mode = stat.S_IFREG | 0o444
            entry.st_size = self.size
        else:
            raise pyfuse3.FUSEError(errno.ENOENT)
        entry.st_ino = inode
        entry.st_uid = os.getuid()
        entry.st_gid = os.getgid()
        stamp = int(time.time() * 1e9)
        entry.st_atime_ns = entry.st_mtime_ns = entry.st_ctime_ns = stamp
        # No caching: a vanished card must be seen at the next look, not a second later.
        entry.attr_timeout = 0
        entry.entry_timeout = 0
        return entry

    async def lookup(self, parent_inode, name, ctx=None):
        self.check_present()
        if parent_inode != pyfuse3.ROOT_INODE or name != NAME:
            raise pyfuse3.FUSEError(errno.ENOENT)
        return await self.getattr(FILE_INODE)

    async def opendir(self, inode, ctx):
        self.check_present()
        if inode != pyfuse3.ROOT_INODE:
            raise pyfuse3.FUSEError(errno.ENOENT)
        return inode

    async def readdir(self, fh, start_id, token):
        self.check_present()
        if start_id == 0:
            pyfuse3.readdir_reply(token, NAME, await self.getattr(FILE_INODE), 1)

    async def open(self, inode, flags, ctx):
        self.check_present()
        if inode != FILE_INODE:
            raise pyfuse3.FUSEError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise pyfuse3.FUSEError(errno.EROFS)
        # Direct I/O: every read of the program reaches us with its own offset and size.
        return pyfuse3.FileInfo(fh=inode, direct_io=True, keep_cache=False)

    async def read(self, fh, off, size):
        self.check_present()
        if self.slow:
            await trio.sleep(self.slow)
        end = min(off + size, self.size)
        if self.dead:
            raise pyfuse3.FUSEError(errno.EIO)
        for start, length in self.bad:
            if off < start + length and start < end:
                raise pyfuse3.FUSEError(errno.EIO)
        data = os.pread(self.fd, max(end - off, 0), off)
        self.served += len(data)
        return data


def byte_range(text):
    start, length = text.split(":")
    return int(start, 0), int(length, 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("mountpoint")
    parser.add_argument("--bad", type=byte_range, action="append", default=[], metavar="START:LENGTH")
    parser.add_argument("--vanish-after", type=int, default=None, metavar="BYTES")
    parser.add_argument("--slow", type=int, default=0, metavar="MS")
    args = parser.parse_args()

    volume = FaultyVolume(args.source, args.bad, args.vanish_after, args.slow)

    def vanish(*_):
        volume.gone = True

    def slow_down(*_):
        volume.slow = 0.2

    def die(*_):
        volume.dead = True

    signal.signal(signal.SIGUSR1, vanish)
    signal.signal(signal.SIGHUP, die)
    signal.signal(signal.SIGUSR2, slow_down)
    options = set(pyfuse3.default_options)
    options.add("fsname=faulty_volume")
    options.add("ro")
    pyfuse3.init(volume, args.mountpoint, options)
    try:
        trio.run(pyfuse3.main)
    finally:
        pyfuse3.close(unmount=True)


if __name__ == "__main__":
    main()
